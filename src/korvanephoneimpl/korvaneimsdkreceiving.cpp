// What the IM adapter does with the library's events other than those of rooms: chat messages,
// history pages, receipts and status changes, presence, friend events and lists, and the
// remote-desktop signalling. Every callback here runs on the library's network thread.

#include "korvanephoneimpl/korvaneimsdk.h"

#include "common/jobpool.h"
#include "contact/contactmanager.h"
#include "database/DataBase.h"
#include "instant_message/FRIEND_STRUCT.h"
#include "korvanephoneimpl/abstractsoftphonesdk.h"
#include "korvanephoneimpl/softphonesdkfactory.h"
#include "outsidejson.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

namespace {

QString bareAccount(const QString &address)
{
    return address.section(QLatin1Char('@'), 0, 0);
}

QString indented(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson());
}

// Set while no full friend list is being imported; the import's own wait delivers further
// callbacks on this thread, and a second full list must not interleave with the first.
std::atomic<bool> g_fullListFree {true};

FRIEND_STRUCT friendRecord(const QJsonObject &entry, bool fullList)
{
    FRIEND_STRUCT record;
    record.id = bareAccount(entry.value(QStringLiteral("friend_id")).toString());
    record.account = record.id;
    record.additional_data = entry.value(QStringLiteral("friend_propoties")).toString();
    record.send_time = entry.value(QStringLiteral("send_time")).toString();
    record.accept_time = entry.value(QStringLiteral("accept_time")).toString();
    record.accepted = entry.value(QStringLiteral("accepted")).toInt();
    record.status = entry.value(QStringLiteral("status")).toInt();
    record.unread = entry.value(QStringLiteral("unread")).toInt();
    record.body = entry.value(QStringLiteral("body")).toString();
    record.name = entry.value(QStringLiteral("name")).toString();
    // An update without a name leaves it to the store, which keeps or looks up the name.
    if (record.name.isEmpty() && fullList)
        record.name = record.id;
    if (entry.value(QStringLiteral("presense")).isObject()) {
        const QJsonObject presence = entry.value(QStringLiteral("presense")).toObject();
        record.online_count = presence.value(QStringLiteral("online_count")).toInt();
        record.presence_status = presence.value(QStringLiteral("online_state")).toInt();
        record.presence_json = indented(presence);
    } else {
        record.online_count = 0;
        record.presence_status = 0;
        record.presence_json = QStringLiteral("{}");
    }
    const QJsonObject properties = OutsideJson::parse(record.additional_data.toUtf8()).object();
    if (properties.contains(QStringLiteral("friend_name_tag")))
        record.remark = properties.value(QStringLiteral("friend_name_tag")).toVariant().toString();
    return record;
}

// What the network thread waiting for a history page shares with the page's import.
struct PageStore
{
    std::mutex mutex;
    std::condition_variable reported;
    bool done = false;
};

// Reports the page stored once, at the latest when the import is gone (run, or dropped unrun).
struct PageStoreDone
{
    std::shared_ptr<PageStore> state;
    void report()
    {
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->done = true;
        }
        state->reported.notify_all();
    }
    ~PageStoreDone() { report(); }
};

} // namespace

void KorvaneImSDK::newMessage(const QString &from, const QString &to, const QString &body, int bodyType, int msgType,
                              const QString &uuid, const QString &sendTime, bool canView)
{
    SMS_STRUCT sms;
    sms.from = bareAccount(from);
    sms.to = bareAccount(to);
    sms.text = body;
    sms.type = bodyType;
    sms.groupTalk = msgType == 4;
    sms.uuid = uuid;
    sms.sendTime = sendTime;
    sms.smsFlag = bodyType != 0 ? 0 : 1;
    if (!canView) {
        sms.text = restrictedMessageNotice();
        sms.type = 1;
    }
    AbstractImSDK::messageRecieved(sms, nullptr);
}

void KorvaneImSDK::historyMessage(char *data)
{
    const QByteArray page(data ? data : "");
    qDebug() << "historyMessage length:" << page.size();
    // The page is acknowledged once this returns: it returns when the page is stored (or was
    // dropped unstarted by the imports' stop, and is then asked for again at the next connect).
    // Its attachments and peers are fetched on the import's thread after that.
    auto state = std::make_shared<PageStore>();
    {
        auto done = std::make_shared<PageStoreDone>();
        done->state = state;
        m_historyImports->post(
            [this, page, done] { AbstractImSDK::importHistoryPage(page, [done] { done->report(); }); });
    }
    // The import waits for the main thread: that thread never waits for it.
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        return;
    std::unique_lock<std::mutex> lock(state->mutex);
    state->reported.wait(lock, [&state] { return state->done; });
}

void KorvaneImSDK::historyMessageConvations(const char *) { }

void KorvaneImSDK::historyMessageConvationDetail(const char *) { }

void KorvaneImSDK::pullHistoryMessageLeftSlot(int start, int count)
{
    withImLib([start, count](Message_lib &lib) { lib.startPullMessage(0, start, count, ""); });
}

void KorvaneImSDK::modifyMessageClientStatus(const QString &modifier, const QString &uuid, MSG_STATUS status)
{
    qDebug() << "modifyMessageClientStatus uuid:" << uuid << "status:" << int(status);
    AbstractImSDK::modifyMessageClientStatus(modifier, uuid, status);
    const int messageId = DataBase::getMessageIdByUuid(uuid);
    if (messageId == -1)
        return;
    emit messageListChanged(DataBase::getGroupIdByMsgID(messageId), {messageId});
}

void KorvaneImSDK::messagePresenceIn(const QString &from, const QString &body)
{
    const QJsonObject json = OutsideJson::parse(body.toLocal8Bit()).object();
    if (!json.value(QStringLiteral("presense")).isObject())
        return;
    const QJsonObject presence = json.value(QStringLiteral("presense")).toObject();
    DataBase::updateFriendPresence(bareAccount(from), presence.value(QStringLiteral("online_state")).toInt(),
                                   presence.value(QStringLiteral("online_count")).toInt(), indented(presence),
                                   [this](bool, QSqlQuery &) { emit friendListChanged(); });
}

void KorvaneImSDK::newFriendRequest(const QString &from, const QString &to, const QString &body)
{
    addFriendAboutMessageRecieved(2, bareAccount(from), bareAccount(to), body);
}

void KorvaneImSDK::newFriendResult(const QString &from, const QString &to, bool agree)
{
    addFriendAboutMessageRecieved(agree ? 4 : 3, bareAccount(from), bareAccount(to), QString());
}

void KorvaneImSDK::delFriendInfo(const QString &from, const QString &to, bool)
{
    addFriendAboutMessageRecieved(1, bareAccount(from), bareAccount(to), QString());
}

void KorvaneImSDK::friendListIncoming(const char *data)
{
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonDocument document = OutsideJson::parse(QByteArray(data ? data : ""), &verdict);
    if (!document.isObject()) {
        qWarning() << "friend list answer refused:" << OutsideJson::describe(verdict);
        return;
    }
    const QJsonObject answer = document.object();
    const QString result = answer.value(QStringLiteral("result")).toString();
    const QString type = answer.contains(QStringLiteral("type")) ? answer.value(QStringLiteral("type")).toString()
                                                                  : QStringLiteral("full");
    if (result == QLatin1String("failed")) {
        qWarning() << "friend list answer: failed";
        return;
    }
    const QJsonArray entries = answer.value(QStringLiteral("data")).toArray();

    if (type == QLatin1String("update")) {
        for (const QJsonValue &entry : entries) {
            DataBase::updateFriendRecord(friendRecord(entry.toObject(), false));
            emit friendApplyListChanged();
            emit friendListChanged();
        }
        return;
    }

    if (!g_fullListFree.exchange(false)) {
        qDebug() << "a full friend list is being imported; this one is ignored";
        return;
    }
    DataBase::clearFriendList();
    // The clear is queued to the main thread; a list stored before it ran would be cleared too.
    {
        QEventLoop loop;
        QTimer tick;
        int ticks = 0;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (DataBase::friendRecordCount() == 0 || ++ticks >= 4)
                loop.quit();
        });
        tick.start(500);
        if (DataBase::friendRecordCount() != 0)
            loop.exec();
    }
    for (int i = 0; i < entries.size(); ++i) {
        const QJsonObject entry = entries.at(i).toObject();
        const FRIEND_STRUCT record = friendRecord(entry, true);
        if (!record.remark.isEmpty())
            ContactManager::getInstance()->updateContactRemark(record.id, record.name, record.remark);
        if (i + 1 < entries.size()) {
            DataBase::insertFriend(record, nullptr,
                                   [](QString name, QString id) { qDebug() << "friend stored:" << id << name; });
            continue;
        }
        const QString friendId = entry.value(QStringLiteral("friend_id")).toString();
        DataBase::insertFriend(record, [this, friendId](bool, QSqlQuery &) {
            emit friendApplyListChanged();
            emit friendListChanged();
            if (AbstractSoftphoneSDK *phone = SoftPhoneSDKFactory::existingSoftphoneSDKInstance())
                emit phone->subscribeSipPrenseceSignal(friendId, 0);
        });
    }
    g_fullListFree = true;
}

void KorvaneImSDK::remoteDesktopControlRequest(const char *from, const char *to, const char *body)
{
    emit remoteDesktopControlRequestSignal(QString::fromUtf8(from), QString::fromUtf8(to), QString::fromUtf8(body));
}

void KorvaneImSDK::remoteDesktopControlResponse(const char *from, const char *to, const char *body)
{
    emit remoteDesktopControlResponseSignal(QString::fromUtf8(from), QString::fromUtf8(to), QString::fromUtf8(body));
}

void KorvaneImSDK::remoteDesktopBeControlRequest(const char *from, const char *to, const char *body)
{
    emit remoteDesktopBeControlRequestSignal(QString::fromUtf8(from), QString::fromUtf8(to), QString::fromUtf8(body));
}

void KorvaneImSDK::remoteDesktopBeControlResponse(const char *from, const char *to, const char *body)
{
    emit remoteDesktopBeControlResponseSignal(QString::fromUtf8(from), QString::fromUtf8(to),
                                              QString::fromUtf8(body));
}
