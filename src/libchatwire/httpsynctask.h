#pragma once

#include "chatwire_global.h"
#include "message_lib.h"

#include <QByteArray>
#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// Blocking client of the IM server's message-history web service. A request waits in a nested event
// loop of the calling thread; a transfer that moves no data for 10 s is given up.
class CHATWIRE_EXPORT HttpSyncTask : public QObject
{
    Q_OBJECT
public:
    explicit HttpSyncTask(QObject *parent = nullptr);
    ~HttpSyncTask() override;

    static constexpr int TransferTimeoutMs = 10000;

    // The body on success; empty on any failure.
    QByteArray httpResult(const QString &url);
    QByteArray pullHistoryMessage(QString base, QString user_id, int type, int count, QString msg_uuid,
                                  int my_sec_level);
    QByteArray syncHistoryMessage(QString base, QString user_id, QString msg_uuid, int my_sec_level);
    void modifyMessageStatus(QString base, QString uuid, MSG_STATUS status, int my_sec_level);

private:
    // base + path with the query items in this order, every value percent-encoded.
    static QString serviceUrl(const QString &base, const QString &path, const QList<QPair<QString, QString>> &items);

    QNetworkReply *m_reply = nullptr;
    QNetworkAccessManager *m_manager = nullptr;
    QString m_unused;
    QEventLoop m_loop;
};
