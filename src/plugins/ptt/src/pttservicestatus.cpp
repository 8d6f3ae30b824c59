#include "plugins/ptt/src/pttservicestatus.h"

PTTServiceStatus::PTTServiceStatus(QObject *parent)
    : QObject(parent)
{
}
