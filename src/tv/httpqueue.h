#pragma once

#include <QObject>
#include <QString>

class HttpRequest;
class QTimer;

// Takes application-server requests from any thread through queued signals and runs each on an
// HttpRequest worker; also reads the event messages of the meeting and push-to-talk channel.
class HttpQueue : public QObject
{
    Q_OBJECT
public:
    enum ChannelType { MeetingChannel = 0, PttChannel = 1 };

    explicit HttpQueue(QObject *parent = nullptr);

    void setNeedCookie(bool needCookie) { m_needCookie = needCookie; }
    // With cache set, every form post goes through one worker that lives as long as the queue.
    void setCache(bool cache) { m_cache = cache; }
    void setType(int type) { m_type = type; }

public slots:
    void openWebSocket(QString token);
    void bindWebSocket();
    void connectToWebserver();
    void receiveMessage(QString msg);
    void closeConnect();

signals:
    void httpRequestFunSignal(QString urlStr, QString sendData, QString sendDataName);
    void httpRequestImageSignal(QString urlStr, QString sendData, QString sendDataName, QString imagePaths);
    void codeSignal(int code, QString returValue);
    void meetingExit(QString msg);
    void meetingStateChanged(QString msg);
    void meetingMemberStateChanged(QString msg);

private slots:
    void httpRequestFunSlot(QString urlStr, QString sendData, QString sendDataName);
    void httpRequestImageSlot(QString urlStr, QString sendData, QString sendDataName, QString imagePaths);

private:
    HttpRequest *newWorker(bool needCookie, bool cache);
    void refreshLists(int code);

    QTimer *m_reconnectTimer = nullptr;
    bool m_needCookie = true;
    bool m_cache = false;
    HttpRequest *m_cachedWorker = nullptr;
    int m_type = MeetingChannel;
};
