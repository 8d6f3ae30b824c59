/*
 * Copies each callback's raw text into Qt strings before emitting it, so queued receivers hold
 * data of their own; only a successful connection is signalled.
 */
#include "eventrecieverimpl.h"

#include <QDebug>

EventRecieverImpl::EventRecieverImpl(QObject *parent)
    : QObject(parent)
{
}

void EventRecieverImpl::messgeRecieved(char *topic, char *payload)
{
    emit messgeRecievedSignal(QString::fromUtf8(topic), QString::fromUtf8(payload));
}

void EventRecieverImpl::messgeRecievedMore(int, char *, void *, int, int, bool) { }

void EventRecieverImpl::connectStatus(bool connected)
{
    qDebug() << "EventRecieverImpl::connectStatus:" << connected;
    if (connected)
        emit connectSuccess();
}
