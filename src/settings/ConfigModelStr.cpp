/*
 * Stores the text before signalling, so that a connected slot reads the new one.
 */
#include "ConfigModelStr.h"

ConfigModelStr::ConfigModelStr(QObject *parent) : QObject(parent) {}

void ConfigModelStr::setKey(const QString &key)
{
    m_key = key;
    emit keyChanged();
}

void ConfigModelStr::setValue(const QString &value)
{
    m_value = value;
    emit valueChanged();
}
