#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;

// The TV share service: plain HTTP under "/wexp/" on a host the installation names in
// installConfig.ini ("TV_SHARE_HOST": a host, or host:port, port 10288 when none is given). The
// same host serves the shared photos that the album pages show.
class TvShareService
{
public:
    // "http://host:port/wexp/" followed by path.
    static QUrl url(const QString &path = QString());
    // Whether installConfig.ini names the service's host (else the placeholder host above stands).
    static bool isSet();

    // A multipart POST of the text fields, in order, to path under "/wexp/"; the body goes with
    // the reply.
    static QNetworkReply *postFields(QNetworkAccessManager *manager, const QString &path,
                                     const QList<QPair<QString, QString>> &fields);
    static QNetworkReply *post(QNetworkAccessManager *manager, const QString &path, QHttpMultiPart *body);
    // A short text to the TV set-top box with that CA card number.
    static QNetworkReply *sendText(QNetworkAccessManager *manager, const QString &canum, const QString &wexnum,
                                   const QString &content);

    static const char *const kHostKey;
    static const char *const kDefaultHost;
    static const int kDefaultPort = 10288;
};
