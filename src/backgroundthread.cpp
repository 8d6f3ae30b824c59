/*
 * Runs a function in the slot's thread, skipping an empty one, which would throw.
 */
#include "backgroundthread.h"

#include <QDebug>

BackGroundThread::BackGroundThread(QObject *parent)
    : QObject(parent)
{
}

void BackGroundThread::runBackThreadSlot(std::function<void()> callback)
{
    qDebug() << "runBackThreadSlot:";
    if (callback)
        callback();
}
