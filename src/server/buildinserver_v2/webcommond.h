#pragma once

#include "webserverrequestreciever.h"

#include "sdkapi/sdkinterface.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

#include <atomic>

class BuildinServer;

// The web-server module's command object: the local web server's receiver for every URL, the
// WebSocket clients' end of the JSON command API (a bound listener that sends every event to each
// open connection) and the QML context property "webCommond".
//
// One per process, made on the main thread by the module's start-up and never deleted. The
// receiver operations run on the server's workers, serverStatus on the server thread, stateInfo on
// whichever thread the command API delivers from; the connection list and the account texts are
// guarded, the two properties atomic, and their change signals reach QML queued.
class WebCommond : public QObject, public WebServerRequestReciever, public SdkInterface::ResponseListener
{
    Q_OBJECT
    Q_PROPERTY(bool started READ started WRITE setStarted NOTIFY startedChanged)
    Q_PROPERTY(int port READ port WRITE setPort NOTIFY portChanged)

public:
    // The configured port; after a fall-back the server listens elsewhere (see port).
    static constexpr int kPort = 8060;

    // Made on first use, without a lock: the first call is the module's start-up on the main
    // thread, before the server runs.
    static WebCommond *getInstace();
    // Whether the module's start-up has made it.
    static bool made() { return s_instance != nullptr; }

    void startServer();
    void stopServer();
    // The configured port, also after a fall-back.
    int getServerPort();
    // The port the server listens on now (known as soon as the constructor returns).
    int listeningPort() const;

    bool started() const { return m_started.load(); }
    void setStarted(bool started);
    int port() const { return m_port.load(); }
    void setPort(int port);

    Q_INVOKABLE void closeAccountSwitchingPromptPage(bool allow);

    // What the last "register" frame carried (user id, password, domain).
    struct Account
    {
        QString userId;
        QString password;
        QString domain;
    };
    Account account() const;

    // Every JSON text the module receives passes here before anything reads it. A text that names
    // a member twice or is not JSON is logged (its length and what was wrong, never the text) and
    // gives a null document. what names the text's source in that line.
    static QJsonDocument parseOutside(const QByteArray &text, const char *what);

    bool webRequestRecieved(work_request &req) override;
    void webSoketConnected(work_request &req) override;
    void webSoketMessageRecieved(work_request &req) override;
    void webSoketClosed(work_request &req) override;
    void serverStatus(int port, bool ok) override;

    void stateInfo(QJsonObject &object) override;

signals:
    void loginApp(QString userId, QString pwd);
    void accountSwitchingPromptShow(QString userId);
    void accountSwitchingPromptClose(bool allow);
    void reloginZorvik();
    void cmdDTMF(QString code);
    void startRecordSignal(QString filename);
    void stopRecordSignal();
    void startedChanged();
    void portChanged();

private:
    WebCommond();
    ~WebCommond() override = default;

    // Binds to the command API once per process.
    void bindToCommandApi();
    void sendFrame(unsigned long connId, const QByteArray &compact, const QString &logged);
    void notify(void (WebCommond::*signal)());

    static WebCommond *s_instance;

    mutable QMutex m_accountLock;
    Account m_account;
    BuildinServer *m_server = nullptr;
    // Serialises starts and stops (the module job thread, the quit on the main thread); once the
    // program quits, the server stays stopped.
    QMutex m_serverLock;
    bool m_closing = false;
    QMutex m_connectionLock;
    QVector<unsigned long> m_connections;
    // The open and close events of one connection run on different workers, so a close can come
    // first; its id is kept here so that the late open does not list a connection that has gone.
    // Ids are never reused.
    QSet<unsigned long> m_closedBeforeListed;
    std::atomic<bool> m_bound {false};
    std::atomic<bool> m_started {false};
    std::atomic<int> m_port {0};
};
