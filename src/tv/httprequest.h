#pragma once

#include "tv/cookiecycle.h"

#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QUrl;

// One worker of HttpQueue: a form post or a multipart upload to the application server, with the
// session cookie in its own manager's jar. Unless it is the queue's cached worker, it deletes
// itself once its one request has been answered.
class HttpRequest : public QObject
{
    Q_OBJECT
public:
    explicit HttpRequest(QObject *parent = nullptr);
    ~HttpRequest() override;

    // sendData and sendDataName are parallel comma-separated lists; imagePaths is ";"-separated.
    void httpRequestFun(QString urlStr, QString sendData, QString sendDataName);
    void httpRequestImage(QString urlStr, QString sendData, QString sendDataName, QString imagePaths);

    void setNeedCookie(bool needCookie) { m_cycle.setNeedCookie(needCookie); }
    void setCache(bool cache) { m_cache = cache; }

public slots:
    void replyFinished(QNetworkReply *reply);
    void sslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    void httpRequestDo();
    void httpRequestNoFileDo();
    void httpRequestFileDo();

signals:
    void cookieSuccess();
    void openWebSocket(QString token);
    void codeSignal(int code, QString returValue);

private:
    void start(bool withFiles);
    void setCookieValue();
    QNetworkRequest prepared(const QUrl &url) const;
    bool splitLists(QStringList &values, QStringList &names);
    void finishOne();

    QNetworkAccessManager *m_manager = nullptr;
    QString m_url;
    QString m_sendData;
    QString m_sendDataName;
    QString m_imagePaths;
    bool m_cache = false;
    CookieCycle m_cycle;
};
