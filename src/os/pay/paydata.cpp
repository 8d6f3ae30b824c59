/*
 * Builds an empty order whose fields arrive through property setters.
 */
#include "paydata.h"

PayData::PayData(QObject *parent)
    : QObject(parent)
{
}
