#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QSslError>
#include <QString>

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QUrl;
class PersistentCookieJar;

// The QML pages' requests to the application server and to the form endpoints of the meeting and
// push-to-talk servers: url-encoded form posts and multipart uploads, with the session cookie renewed
// when a reply says it has expired. Every outcome reaches the page through codeSignal.
class HttpHandle : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool runInThread READ runInThread WRITE setRunInThread)
    Q_PROPERTY(bool needCookie READ needCookie WRITE setNeedCookie)
    Q_PROPERTY(int type READ type WRITE setType)
    Q_PROPERTY(bool cache READ cache WRITE setCache)

public:
    explicit HttpHandle(QObject *parent = nullptr);
    ~HttpHandle() override;

    // sendData and sendDataName are parallel comma-separated lists; imagePaths is ";"-separated.
    Q_INVOKABLE void httpRequestFun(QString urlStr, QString sendData, QString sendDataName);
    Q_INVOKABLE void httpRequestImage(QString urlStr, QString sendData, QString sendDataName, QString imagePaths);
    Q_INVOKABLE QString httpRequestFile(QString urlStr, QString sendData, QString sendDataName, QString imagePaths,
                                        QString filePaths);
    Q_INVOKABLE QString getLogPath();
    Q_INVOKABLE QString getFullLogPath();
    Q_INVOKABLE QString getCurrentLogPath();
    Q_INVOKABLE QString getLastLogPath();

    // Fetches the session cookie outside any request's cycle.
    void setCookieValue();
    void run() { }

    bool runInThread() const { return false; }
    void setRunInThread(bool) { }
    bool needCookie() const { return m_needCookie; }
    void setNeedCookie(bool value) { m_needCookie = value; }
    int type() const { return m_type; }
    void setType(int value) { m_type = value; }
    bool cache() const { return m_cache; }
    void setCache(bool value) { m_cache = value; }

    // The one boundary of every multipart upload of the program, fixed for the installation.
    static QByteArray multipartBoundary();

    static const int kTransferTimeoutMs = 5000;

signals:
    void codeSignal(int code, QString returValue);
    void cookieSuccess();
    void openWebSocket(QString token);
    void uploadSchedule(qint64 bytesSent, qint64 bytesTotal, int percentage);

private slots:
    void replyFinished(QNetworkReply *reply);
    void sslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    void httpRequestDo() { }
    void httpRequestNoFileDo() { }
    void httpRequestFileDo() { }
    void uploadProgressSlot(qint64 bytesSent, qint64 bytesTotal);

private:
    struct Request;
    using RequestPtr = QSharedPointer<Request>;
    struct Pending
    {
        RequestPtr request; // null for a cookie fetch outside any request
        bool cookieFetch = false;
    };

    QString send(const RequestPtr &request);
    void sendForm(const RequestPtr &request, const QStringList &values, const QStringList &names);
    QString sendMultipart(const RequestPtr &request, const QStringList &values, const QStringList &names);
    void sendCookieFetch(const RequestPtr &owner);
    void prepare(QNetworkRequest &request, const QUrl &url) const;
    void addPictureParts(QHttpMultiPart *body, const QString &imagePaths, QString *failures) const;
    void reportResult(QNetworkReply *reply, const QByteArray &body);

    QNetworkAccessManager *m_manager = nullptr;
    PersistentCookieJar *m_jar = nullptr;
    QHash<QNetworkReply *, Pending> m_pending;
    bool m_needCookie = true;
    bool m_cache = false;
    int m_type = 0;
};
