#pragma once

#include "tv/cookiecycle.h"

#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// Uploads the picture the user picked as the new head image. The session cookie lives only in this
// object's own manager: it is fetched before the first upload and again when the server says it
// has expired.
class headDeal : public QObject
{
    Q_OBJECT
public:
    explicit headDeal(QObject *parent = nullptr);

    Q_INVOKABLE void uploadHead(QString phonenum, QString filePath);

public slots:
    void replyFinished(QNetworkReply *reply);
    void uploadProgressSlot(qint64 bytesSent, qint64 bytesTotal);
    void onReadyRead();
    bool httpRequestDo();

signals:
    // The text the page shows the user.
    void requestFinished(QString redata);
    void cookieGetsuccess();

private:
    QNetworkAccessManager *m_manager = nullptr;
    QString m_phone;
    QString m_filePath;
    CookieCycle m_cycle;
};
