#include "pluginmanager/tavmodinterface.h"

// A library that names its entry otherwise: the program finds no "create".
class Unreachable : public TavModInterface
{
};

extern "C" __attribute__((visibility("default"))) TavModInterface *make()
{
    return new Unreachable;
}
