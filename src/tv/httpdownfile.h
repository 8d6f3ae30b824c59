#pragma once

#include "tv/cookiecycle.h"

#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// Fetches the user's current head image into "headImageHttp.jpg" after sign-in. The picture is
// replaced only by a real image, and only once it has arrived whole. The session cookie lives only
// in this object's own manager, as with headDeal.
class HttpDownFile : public QObject
{
    Q_OBJECT
public:
    explicit HttpDownFile(QObject *parent = nullptr);

    // An empty name means the account has no head image: the local one is deleted.
    Q_INVOKABLE void httpDownload(QString fileName);

    // Bodies of this size or smaller are error texts, never pictures.
    static const int kMinImageBytes = 51;

public slots:
    void replyFinished(QNetworkReply *reply);
    bool httpRequestDo();
    void onReadyRead();

signals:
    void codeSignal(int code, QString returValue);
    void cookieGetsuccess();

private:
    void keepImage(int status, const QByteArray &body);

    QString m_fileName;
    QNetworkAccessManager *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr; // the download under way, compared only
    QString m_headImagePath;
    CookieCycle m_cycle;
};
