/*
 * Stores the status before emitting, so slots read the new value.
 */
#include "payresult.h"

PayResult::PayResult(QObject *parent)
    : QObject(parent)
{
}

void PayResult::setStatus(const QString &status)
{
    m_status = status;
    emit statusChanged(m_status);
}
