#pragma once

#include "MeetingClientCalls.h"
#include "MeetingServer.h"
#include "common/postedconnection.h"
#include "meeting/meetinginterface.h"
#include "server_status/serverstatus.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QTest>
#include <QVariantList>

#include <atomic>
#include <memory>

namespace MeetingTestData {
// Conference 7 as the server describes it: the user 8001 owns it and is member 71 (in the call),
// 8002 is member 72 (hung up), 8003 member 73 (being called) with a pending speaking request.
inline QJsonObject conference7()
{
    const auto member = [](int id, const QString &number, int role, int status, bool busy) {
        return QJsonObject {{"id", id},         {"name", QStringLiteral("name %1").arg(id)},
                            {"number", number}, {"role", role},
                            {"status", status}, {"conf_id", 7},
                            {"busy", busy},     {"busy_in_conf_id", 7}};
    };
    QJsonObject calling = member(73, "8003", 3, 1, true);
    calling["reuesting"] = QJsonArray {QJsonObject {{"type", 1}, {"status", 0}, {"index", 4}}};
    return QJsonObject {
        {"id", 7},
        {"name", "seven"},
        {"call_number", "7007"},
        {"join_number", "90007"},
        {"ownerId", "8001"},
        {"connect_count", 2},
        {"members", QJsonArray {member(71, "8001", 1, 5, true), member(72, "8002", 3, 6, false), calling}}};
}

// Once per test program, before the first client: the settings store is opened on this thread
// before the worker threads read the TLS settings; then the server starts.
inline bool startServer(MeetingServer &server)
{
    SoftPhoneManager::s_value(QLatin1String(TlsConfig::kCaFileKey));
    return server.start();
}

// Before each test: no scripts, nothing recorded, the channel's default answers.
inline void resetServer(MeetingServer &server)
{
    server.http().clearRoutes();
    server.clearRequests();
    server.clearFrames();
    server.releaseHeld();
    server.setBindReply(MeetingServer::BindReply::Success);
    server.setPingAnswered(true);
}

inline QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline QByteArray roomList(const QJsonArray &conferences)
{
    return json(QJsonObject {{"result", "success"}, {"conferences", conferences}});
}
} // namespace MeetingTestData

// What a client told the main thread, collected there through queued calls. Posted ones, as the
// engine's: several signals carry the program's own types.
class ClientEvents : public QObject
{
public:
    explicit ClientEvents(MeetingInterface *client)
    {
        const auto queued = [this, client](auto signal, auto slot) {
            connectPosted(client, signal, this, slot, Qt::QueuedConnection);
        };
        queued(&MeetingInterface::connected, [this] { ++connected; });
        queued(&MeetingInterface::meetingTokenInitFinish, [this] { ++tokenInitFinished; });
        queued(&MeetingInterface::mcuAccountAvailable,
               [this](QString url, QString uid, QString pwd, bool admin, int version) {
                   accounts << QVariantList {url, uid, pwd, admin, version};
               });
        queued(&MeetingInterface::modelChangedSignal, [this](MODEL_CHANED id) { models << int(id); });
        queued(&MeetingInterface::refreshMeetingList, [this] { ++refreshes; });
        queued(&MeetingInterface::noticeSignal,
               [this](MeetingEvent::MsgType type, QString text) { notices << qMakePair(int(type), text); });
        queued(&MeetingInterface::mutedSignal, [this] { ++muted; });
        queued(&MeetingInterface::roomChangeSignal, [this](ROOM_CHANED id, int room) {
            roomChanges << QVariantList {int(id), room};
        });
        queued(&MeetingInterface::confMemberSpeakText,
               [this](int conf, QString name, QString number, int member, QString text) {
                   speakTexts << QVariantList {conf, name, number, member, text};
               });
        queued(&MeetingInterface::currentMeetingSwitched, [this](bool ok, int room) {
            switches << QVariantList {ok, room};
        });
        queued(&MeetingInterface::conferenceInfoRemoteReady, [this](MeetingRoom room) { remoteRooms << room; });
        queued(&MeetingInterface::conferenceInfoRemoteFailed, [this](int room, QString reason) {
            remoteFailures << QVariantList {room, reason};
        });
    }

    int connected = 0;
    int tokenInitFinished = 0;
    int refreshes = 0;
    int muted = 0;
    QList<QVariantList> accounts;
    QList<int> models;
    QList<QPair<int, QString>> notices;
    QList<QVariantList> roomChanges;
    QList<QVariantList> speakTexts;
    QList<QVariantList> switches;
    QList<MeetingRoom> remoteRooms;
    QList<QVariantList> remoteFailures;
};

// The states a client reported, taken on the reporting thread as they happen.
class StatusLog : public ServerStatus
{
public:
    StatusLog()
    {
        const auto record = [this] {
            QMutexLocker lock(&m_mutex);
            m_entries << qMakePair(int(state()), reason());
        };
        connect(this, &ServerStatus::stateChanged, this, record, Qt::DirectConnection);
        connect(this, &ServerStatus::reasonChanged, this, record, Qt::DirectConnection);
    }

    QPair<int, QString> last() const
    {
        QMutexLocker lock(&m_mutex);
        return m_entries.isEmpty() ? qMakePair(int(STATE_NULL), QString()) : m_entries.last();
    }

    // The last report of the token request, leaving out those of the event channel, which may
    // connect before or after it (and the half-made entries of a change in between).
    QPair<int, QString> lastTokenReport() const
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it) {
            const bool tokenState = it->first == STATE_TRING || it->first == STATE_ERROR;
            if (tokenState && it->second != QLatin1String("Websocket connected")
                && it->second != QLatin1String("Websocket disconnected"))
                return *it;
        }
        return qMakePair(int(STATE_NULL), QString());
    }

    bool reached(int state) const
    {
        QMutexLocker lock(&m_mutex);
        for (const auto &entry : m_entries) {
            if (entry.first == state)
                return true;
        }
        return false;
    }

private:
    mutable QMutex m_mutex;
    QList<QPair<int, QString>> m_entries;
};

// A client of its own with its status object and the events it sent to this thread.
struct MeetingTestClient
{
    std::unique_ptr<StatusLog> status = std::make_unique<StatusLog>();
    std::unique_ptr<MeetingInterface> client = std::make_unique<MeetingInterface>();
    std::unique_ptr<ClientEvents> events = std::make_unique<ClientEvents>(client.get());
    bool ok = false;
    MeetingInterface *operator->() const { return client.get(); }
    MeetingInterface *get() const { return client.get(); }

    // Started and ready; registered with the server (and waited for) when a user id is given.
    static MeetingTestClient started(MeetingServer &server, const QString &uid = QString(),
                                     const QString &pwd = QStringLiteral("pw"),
                                     const QString &domain = QStringLiteral("example.org"))
    {
        MeetingTestClient c;
        c->setServerStatus(c.status.get());
        c->start();
        c.ok = QTest::qWaitFor([&] { return c->getIsReady(); }, 20000);
        if (c.ok && !uid.isEmpty()) {
            c->registerMeeting(server.baseUrl(), uid, pwd, domain);
            MeetingClientCalls::settle(c.get());
        }
        return c;
    }

    // Registered as 8001 with a granted token, its channel bound and the room list (conference 7
    // and 8) fetched; heartbeat ticks come only from the test (tick()), the time from clock.
    static MeetingTestClient bound(MeetingServer &server, std::atomic<qint64> *clock, int refreshDelayMs = 300)
    {
        server.grantToken(QStringLiteral("t1"));
        server.setBindReply(MeetingServer::BindReply::Success);
        QJsonObject eight = MeetingTestData::conference7();
        eight["id"] = 8;
        eight["call_number"] = "7008";
        server.setJson(QStringLiteral("req_get_conf_list"),
                       MeetingTestData::roomList(QJsonArray {MeetingTestData::conference7(), eight}));
        const int lists = server.requestCount(QStringLiteral("req_get_conf_list"));
        MeetingTestClient c = started(server);
        if (!c.ok)
            return c;
        c->setClock([clock] { return clock->load(); });
        c->setRefreshDelay(refreshDelayMs);
        c->registerMeeting(server.baseUrl(), QStringLiteral("8001"), QStringLiteral("pw"),
                           QStringLiteral("example.org"));
        c->startHeartbeat(24 * 3600);
        c.ok = server.waitForRequests(QStringLiteral("req_get_conf_list"), lists + 1);
        MeetingClientCalls::settle(c.get());
        return c;
    }

    // Makes conference 7 current without a self-call.
    bool enter7(MeetingServer &server)
    {
        server.setJson(
            QStringLiteral("req_sub_conf_events"),
            MeetingTestData::json(QJsonObject {{"result", "success"}, {"conference", MeetingTestData::conference7()}}));
        client->setCurrMeetingRooomId(7, false, false);
        MeetingClientCalls::settle(get());
        return client->getCurrMeetingRooomId() == 7;
    }

    void tick() const
    {
        QMetaObject::invokeMethod(client.get(), "OnHeartbeat", Qt::BlockingQueuedConnection);
        QCoreApplication::processEvents();
    }
};
