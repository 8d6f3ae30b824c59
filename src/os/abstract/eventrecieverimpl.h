#pragma once

#include "pushclient.h"

#include <QObject>
#include <QString>

// Turns a push client's callbacks, which arrive on its network thread, into Qt signals that
// receivers on other threads get queued.
class EventRecieverImpl : public QObject, public PushEventReciever
{
    Q_OBJECT
public:
    explicit EventRecieverImpl(QObject *parent = nullptr);

    void messgeRecieved(char *topic, char *payload) override;
    void messgeRecievedMore(int mid, char *topic, void *payload, int len, int qos, bool retain) override;
    void connectStatus(bool connected) override;

signals:
    void messgeRecievedSignal(QString topic, QString msg);
    void connectSuccess();
};
