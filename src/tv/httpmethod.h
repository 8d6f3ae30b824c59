#pragma once

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Sees the network objects of a successful call, before they go away.
using netCallBack = std::function<void(QNetworkAccessManager &, QNetworkReply *)>;

// Blocking HTTP calls for the program's own classes: a POST or GET that returns when its answer has
// arrived or the time limit has passed. Each call has its own network objects on the caller's thread,
// which keeps handling its other events meanwhile; no cookie or connection outlives a call. Callers of
// the application server fetch the session cookie with getCookie and pass it as a "Cookie" header.
class HttpMethod : public QObject
{
    Q_OBJECT
public:
    // Succeeds only on HTTP 200 without a network error; result is changed only then. Otherwise a
    // given failure gets why, in a few words ("HTTP 404 Not Found", the network error, no answer).
    static bool postOrGet(QString url, QString data, QMap<QString, QString> headers, QString &result, bool isPost,
                          netCallBack callback, bool printLog = true, QString tag = QString(),
                          QString *failure = nullptr);
    static bool post(QString url, QString data, QMap<QString, QString> headers, QString &result, bool printLog = true,
                     QString tag = QString());
    static bool post(QString url, QString data, QMap<QString, QString> headers, QJsonObject &result,
                     bool printLog = true, QString tag = QString());
    static bool get(QString url, QMap<QString, QString> headers, QString &result, bool printLog = true,
                    QString tag = QString(), QString *failure = nullptr);
    static bool get(QString url, QMap<QString, QString> headers, QJsonObject &result, bool printLog = true,
                    QString tag = QString());
    // Appends name=value; for every cookie the answer sets.
    static bool getCookie(QString url, QString &cookie);

    static bool str2Json(QString text, QJsonObject &object);
    static QString jsonData2StringData(QJsonObject object);

    static const int kTimeoutMs = 8000;
    // The most bytes of an answer a call takes, as they arrive (asked for as they stand, never
    // inflated); a larger answer, announced or sent, fails the call.
    static constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;
};
