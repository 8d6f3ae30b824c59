#include "httpsynctask.h"

#include <QDebug>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

HttpSyncTask::HttpSyncTask(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager())
{
    m_manager->setTransferTimeout(TransferTimeoutMs);
}

HttpSyncTask::~HttpSyncTask()
{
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
            if (m_loop.isRunning())
                m_loop.quit();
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
    if (!reply->isFinished())
        m_loop.exec();
    // The handlers hold a reference to result: they must not outlive this call.
    reply->disconnect(this);
    return result;
}

QByteArray HttpSyncTask::pullHistoryMessage(QString base, QString user_id, int type, int count, QString msg_uuid,
                                            int my_sec_level)
{
    return httpResult(QStringLiteral("%1/korvane_api/instance_message/pull_history_message?user_id=%2&type=%3&count=%4"
                                     "&msg_uuid=%5&my_sec_level=%6")
                          .arg(base, user_id, QString::number(type), QString::number(count), msg_uuid,
                               QString::number(my_sec_level)));
}

QByteArray HttpSyncTask::syncHistoryMessage(QString base, QString user_id, QString msg_uuid, int my_sec_level)
{
    return httpResult(
        QStringLiteral("%1/korvane_api/instance_message/sync_history_message?user_id=%2&msg_uuid=%3&my_sec_level=%4")
            .arg(base, user_id, msg_uuid, QString::number(my_sec_level)));
}

void HttpSyncTask::modifyMessageStatus(QString base, QString uuid, MSG_STATUS status, int my_sec_level)
{
    httpResult(QStringLiteral("%1/korvane_api/instance_message/modify_message_status?uuid=%2&status=%3&my_sec_level=%4")
                   .arg(base, uuid, QString::number(int(status)), QString::number(my_sec_level)));
}
