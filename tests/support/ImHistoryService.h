#pragma once

#include "ImCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <mutex>

// Header only, for tests that link the IM library (chatwire or its objects) and the JSON check: the
// IM service's message store and its history answers. Every one-to-one chat message that crosses
// the broker is kept once per uuid, in the order the broker delivered it, as the service keeps it;
// a history request of an account ("s/h/c/<system account>/l") is answered on "s/h/i/<account>/l"
// by the system account, with the account's messages (sent or received) in pages:
//   - {"my_sec_level", "msg_uuid"}: every message after that uuid (all of them when the service
//     does not know it), the first page of them;
//   - {"my_sec_level", "msg_uuid", "pull_type", "start", "count"}: count messages from position
//     start of the account's history, oldest first.
// A page holds at most PageSize messages; its "total_end" is the position of its last message and
// "total_left" counts those after it, so the pull from total_end + 1 goes on where it ended.
class ImHistoryService : public ImCapture
{
public:
    static constexpr int PageSize = 50;

    explicit ImHistoryService(const char *id)
        : ImCapture(id)
    {
    }
    ~ImHistoryService() { stopClient(); }

    // The messages kept (one per uuid).
    int kept() const
    {
        std::lock_guard<std::mutex> lock(m_storeMutex);
        return m_store.size();
    }
    // The history requests answered (a page each).
    int requests() const
    {
        std::lock_guard<std::mutex> lock(m_storeMutex);
        return m_requests;
    }

    // A message the service took before the test began: it is in the histories, though nobody got
    // it live. Full ids; send time "yyyy-MM-dd hh:mm:ss".
    void seed(const QString &from, const QString &to, const QString &body, const QString &uuid, const QString &sendTime,
              int bodyType = 1)
    {
        std::lock_guard<std::mutex> lock(m_storeMutex);
        if (m_uuids.contains(uuid))
            return;
        m_uuids.insert(uuid);
        m_store.append({from, to, element(from, to, body, uuid, sendTime, bodyType)});
    }

protected:
    void taken(const Publication &p) override
    {
        if (!p.envelope)
            return;
        const QStringList parts = p.topic.split(QLatin1Char('/'));
        if (parts.size() == 4 && parts.at(0) == QLatin1String("m") && parts.at(1) == QLatin1String("i")
            && parts.at(3) == QLatin1String("n"))
            keep(p, parts.at(2));
        else if (p.topic == QStringLiteral("s/h/c/%1/l").arg(QString::fromStdString(chatwire::SystemAccount::jid())))
            answer(p);
    }

private:
    struct Kept
    {
        QString from;
        QString to;
        QJsonObject element;
    };

    static QJsonObject element(const QString &from, const QString &to, const QString &body, const QString &uuid,
                               const QString &sendTime, int bodyType)
    {
        return QJsonObject {
            {"message_type", 1},     {"body_type", bodyType}, {"message_from", from}, {"message_to", to},
            {"send_time", sendTime}, {"message_body", body},  {"message_uuid", uuid}, {"status", 0}};
    }

    void keep(const Publication &p, const QString &target)
    {
        // Room messages and commands to the system account are not chat between two accounts.
        if (p.uuid.isEmpty() || p.messageType != 1 || target == QString::fromStdString(chatwire::SystemAccount::jid()))
            return;
        std::lock_guard<std::mutex> lock(m_storeMutex);
        if (m_uuids.contains(p.uuid))
            return;
        m_uuids.insert(p.uuid);
        m_store.append({p.from, target, element(p.from, target, p.body, p.uuid, p.sendTime, p.bodyType)});
    }

    void answer(const Publication &p)
    {
        const QString account = p.from;
        const QJsonObject request = p.bodyObject();
        QJsonObject page;
        {
            std::lock_guard<std::mutex> lock(m_storeMutex);
            QList<QJsonObject> history;
            for (const Kept &k : m_store)
                if (k.from == account || k.to == account)
                    history.append(k.element);
            int start = 0;
            int count = PageSize;
            if (request.contains(QStringLiteral("pull_type"))) {
                start = qMax(0, request.value(QStringLiteral("start")).toInt());
                count = qBound(0, request.value(QStringLiteral("count")).toInt(), PageSize);
            } else {
                const QString after = request.value(QStringLiteral("msg_uuid")).toString();
                for (int i = 0; i < history.size(); ++i)
                    if (history.at(i).value(QStringLiteral("message_uuid")).toString() == after)
                        start = i + 1;
            }
            QJsonArray list;
            for (int i = start; i < history.size() && i < start + count; ++i)
                list.append(history.at(i));
            const int end = start + list.size() - 1;
            page = {{"total_left", qMax(0, int(history.size()) - 1 - end)}, {"total_end", end}, {"list", list}};
            ++m_requests;
        }
        publishAs(QString::fromStdString(chatwire::SystemAccount::jid()), QStringLiteral("s/h/i/%1/l").arg(account),
                  QString::fromUtf8(QJsonDocument(page).toJson(QJsonDocument::Compact)));
    }

    mutable std::mutex m_storeMutex;
    QList<Kept> m_store;
    QSet<QString> m_uuids;
    int m_requests = 0;
};
