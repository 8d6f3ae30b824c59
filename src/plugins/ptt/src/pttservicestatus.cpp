/*
 * Holds the channel's code and text; each setter signals only a real change.
 */
#include "plugins/ptt/src/pttservicestatus.h"

PTTServiceStatus::PTTServiceStatus(QObject *parent)
    : QObject(parent)
{
}

void PTTServiceStatus::setStatus(PTTStatus status)
{
    if (m_status == status)
        return;
    // Stored before the signal, so directly connected slots read the new value.
    m_status = status;
    emit statusChanged();
}

void PTTServiceStatus::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
}
