/*
 * Turns asynchronous GET requests into blocking calls. The three message calls build an address
 * with serviceUrl() and hand it to httpResult(), which starts the request and waits in m_loop
 * until a handler ends the loop. That loop is one member shared by all requests, so an object can
 * serve only one request at a time, also when events handled during the wait call back into it.
 */
#include "httpsynctask.h"

#include <QDebug>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

HttpSyncTask::HttpSyncTask(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager())
{
    // An expired timeout aborts the transfer with an error, which ends the wait in httpResult().
    m_manager->setTransferTimeout(TransferTimeoutMs);
}

HttpSyncTask::~HttpSyncTask()
{
    // Created without a parent, so nothing else would delete it.
    delete m_manager;
}

QByteArray HttpSyncTask::httpResult(const QString &url)
{
    QByteArray result;
    m_reply = m_manager->get(QNetworkRequest(QUrl(url, QUrl::TolerantMode)));
    QNetworkReply *reply = m_reply;
    connect(
        reply, &QNetworkReply::finished, this,
        [this, reply, url, &result] {
            qDebug().noquote() << "[HttpSyncTask] htpp ok, url:" << url;
            // quit() only marks the loop to end; exec() returns after this handler has finished,
            // so result is already filled by then.
            if (m_loop.isRunning())
                m_loop.quit();
            // finished is also emitted after a failed request. An HTTP status such as 404 counts
            // as an error too, and its body is dropped.
            if (reply->error() == QNetworkReply::NoError)
                result = reply->readAll();
        },
        Qt::DirectConnection);
    connect(
        reply, &QNetworkReply::errorOccurred, this,
        [this, url](QNetworkReply::NetworkError code) {
            if (code == QNetworkReply::NoError)
                return;
            qDebug().noquote() << "[HttpSyncTask] request url" << url
                               << "error:" << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
            if (m_loop.isRunning())
                m_loop.quit();
        },
        Qt::DirectConnection);
    // A reply that has already finished will not signal again, and waiting for it would never end.
    if (!reply->isFinished())
        m_loop.exec();
    // The handlers hold a reference to result: they must not outlive this call.
    reply->disconnect(this);
    return result;
}

QString HttpSyncTask::serviceUrl(const QString &base, const QString &path, const QList<QPair<QString, QString>> &items)
{
    // QUrlQuery alone would leave "+" as it is, which the server reads as a space. "@" means nothing in a
    // query and stays, so that addresses go out as they always did.
    QUrlQuery query;
    // Each value is encoded here: "a+b" becomes "a%2Bb". The names go in as they are and must need
    // no encoding.
    for (const auto &item : items)
        query.addQueryItem(item.first, QString::fromLatin1(QUrl::toPercentEncoding(item.second, "@")));
    // Plain joining: the paths begin with "/", so a base that ends in "/" would give a double
    // slash.
    QUrl url(base + path);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

// An empty result can mean a failed request or an empty body; the caller cannot tell which.
QByteArray HttpSyncTask::pullHistoryMessage(QString base, QString user_id, int type, int count, QString msg_uuid,
                                            int my_sec_level)
{
    return httpResult(serviceUrl(base, QStringLiteral("/korvane_api/instance_message/pull_history_message"),
                                 {{QStringLiteral("user_id"), user_id},
                                  {QStringLiteral("type"), QString::number(type)},
                                  {QStringLiteral("count"), QString::number(count)},
                                  {QStringLiteral("msg_uuid"), msg_uuid},
                                  {QStringLiteral("my_sec_level"), QString::number(my_sec_level)}}));
}

QByteArray HttpSyncTask::syncHistoryMessage(QString base, QString user_id, QString msg_uuid, int my_sec_level)
{
    return httpResult(serviceUrl(base, QStringLiteral("/korvane_api/instance_message/sync_history_message"),
                                 {{QStringLiteral("user_id"), user_id},
                                  {QStringLiteral("msg_uuid"), msg_uuid},
                                  {QStringLiteral("my_sec_level"), QString::number(my_sec_level)}}));
}

void HttpSyncTask::modifyMessageStatus(QString base, QString uuid, MSG_STATUS status, int my_sec_level)
{
    // The reply is dropped, so a failure shows only in the log, yet the call still blocks until
    // the request ends.
    httpResult(serviceUrl(base, QStringLiteral("/korvane_api/instance_message/modify_message_status"),
                          {{QStringLiteral("uuid"), uuid},
                           {QStringLiteral("status"), QString::number(int(status))},
                           {QStringLiteral("my_sec_level"), QString::number(my_sec_level)}}));
}
