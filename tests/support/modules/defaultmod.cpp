#include "pluginmanager/tavmodinterface.h"

#include <QDebug>

// A module that keeps every default body of the program: it registers as "not_set".
class DefaultModule : public TavModInterface
{
};

extern "C" __attribute__((visibility("default"))) TavModInterface *create()
{
    qInfo().noquote() << "testmod " TESTMOD_TAG "|create||";
    return new DefaultModule;
}
