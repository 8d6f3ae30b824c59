#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>

#include <curl/curl.h>

#include <functional>

class QSocketNotifier;

// One thread's connections to one server for one account and TLS configuration: a libcurl multi
// handle driven by that thread's event loop (no thread of its own), and the idle transfer handles
// whose settled authentication the account's next requests take over. Made on first use, deleted
// when the thread ends; two accounts never share one.
//
// libcurl's callbacks only record what happened; what a caller sees (signals, the sink, the end)
// is handed on after libcurl has returned, so a receiver may abort or delete its client.
class QHttpSession : public QObject
{
public:
    struct Hooks
    {
        // After every turn of the transfers: hand on what the callbacks recorded.
        std::function<void()> progressed;
        // The transfer ended, whole or not, with libcurl's verdict.
        std::function<void(CURLcode)> done;
    };

    // The session of the calling thread for this server ("scheme://host:port") and account.
    static QHttpSession *of(const QString &server, const QString &user, const QString &password,
                            const QSslConfiguration &ssl);
    ~QHttpSession() override;

    // A transfer handle set up for the account and the TLS configuration; back with release().
    CURL *take();
    void release(CURL *easy);
    bool start(CURL *easy, const Hooks &hooks);
    void stop(CURL *easy);

private:
    struct Watch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    QHttpSession(const QString &server, const QString &user, const QString &password, const QSslConfiguration &ssl);
    static int onSocket(CURL *easy, curl_socket_t socket, int what, void *session, void *);
    static int onTimer(CURLM *multi, long milliseconds, void *session);
    void watch(curl_socket_t socket, int what);
    void watchFor(QSocketNotifier *&notifier, curl_socket_t socket, bool wanted, bool reading);
    void act(curl_socket_t socket, int events);
    void settle();

    CURLM *m_multi = nullptr;
    QString m_user;
    QString m_password;
    QString m_server;
    QSslConfiguration m_ssl;
    QByteArray m_caPem;
    QTimer m_timer;
    QHash<curl_socket_t, Watch> m_sockets;
    QHash<CURL *, Hooks> m_running;
    QList<CURL *> m_idle;
};
