/*
 * Keeps a copy of each message passed to stateInfo, with a flag for whether it came in on the
 * application's thread, both under one mutex, so that a test can poll while messages still arrive.
 * The readers hand out copies, and count and last build on messages, which takes the lock.
 */
#pragma once

#include "sdkapi/sdkinterface.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

// A listener of the command API that records what it receives and on which thread, from any thread.
class SdkListener : public SdkInterface::ResponseListener
{
public:
    void stateInfo(QJsonObject &message) override
    {
        QMutexLocker lock(&m_mutex);
        m_messages.append(message);
        m_onMain.append(QThread::currentThread() == QCoreApplication::instance()->thread());
    }

    // A null command, the default, matches everything; an empty but non-null one matches only
    // messages whose command is empty or missing.
    QList<QJsonObject> messages(const QString &command = QString()) const
    {
        QMutexLocker lock(&m_mutex);
        QList<QJsonObject> found;
        for (const QJsonObject &message : m_messages)
            if (command.isNull() || message.value(QStringLiteral("command")).toString() == command)
                found.append(message);
        return found;
    }

    int count(const QString &command = QString()) const { return messages(command).size(); }

    QJsonObject last(const QString &command = QString()) const
    {
        const QList<QJsonObject> found = messages(command);
        return found.isEmpty() ? QJsonObject() : found.last();
    }

    // Whether every message so far arrived on the main thread.
    bool allOnMain() const
    {
        QMutexLocker lock(&m_mutex);
        // Also true when nothing has arrived yet.
        return !m_onMain.contains(false);
    }

    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_messages.clear();
        m_onMain.clear();
    }

private:
    mutable QMutex m_mutex;
    QList<QJsonObject> m_messages;
    QList<bool> m_onMain;
};
