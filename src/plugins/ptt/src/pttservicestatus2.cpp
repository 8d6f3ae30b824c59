/*
 * Only forwards the parent; a non-null one deletes this object with itself.
 */
#include "plugins/ptt/src/pttservicestatus2.h"

PTTServiceStatus2::PTTServiceStatus2(QObject *parent)
    : QObject(parent)
{
}
