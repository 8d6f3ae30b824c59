// Received-message bookkeeping of AbstractImSDK: live messages, history pages, receipts and status
// changes, transfer progress and the remote-desktop rows the facade makes.

#include "instant_message/abstractimsdk.h"
#include "instant_message/syncpointwriter.h"

#include "contact/contactmanager.h"
#include "common/logredact.h"
#include "contact/singlecontactupdater.h"
#include "database/DataBase.h"
#include "database/DatabaseQueue2.h"
#include "message/messageformat.h"
#include "outsidejson.h"
#include "phoneqapplication.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/httpfiledownload.h"
#include "tv/httptask.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDeadlineTimer>
#include <QHash>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace {

const int kHistoryPageSize = 50;
// A sender the server could not tell us about is not asked again for this long: with the server
// silent every look-up holds the push thread for seconds, and the broker drops a connection whose
// thread stops answering.
const int kFailedLookupPauseMs = 60000;

bool isFileMessage(int type)
{
    return type == MESSAGE_BODY_AUDIO || type == MESSAGE_BODY_IMAGE || type == MESSAGE_BODY_FILE;
}

// Messages of the own account that other devices of the user sent are echoes, except the kinds
// that only the service sends in the user's name.
bool keptFromOwnAccount(int type)
{
    return type == MESSAGE_BODY_NOTICE_SINGLE || type == MESSAGE_BODY_NOTICE_ALL || type == MESSAGE_BODY_GROUP_KICK || type == MESSAGE_BODY_GROUP_CREATE
        || type == MESSAGE_BODY_GROUP_INVITE;
}

QString bareAccount(const QString &address)
{
    return address.section(QLatin1Char('@'), 0, 0);
}

// Senders double every apostrophe of a text (once needed by statements composed as text); the
// values are bound now, so the text is stored as it was written.
void undoubleApostrophes(SMS_STRUCT &sms)
{
    if (sms.type == MESSAGE_BODY_TEXT)
        sms.text.replace(QLatin1String("''"), QLatin1String("'"));
}

QString fileLabel(int type)
{
    switch (type) {
    case MESSAGE_BODY_IMAGE:
        return AbstractImSDK::tr("图片");
    case MESSAGE_BODY_AUDIO:
        return AbstractImSDK::tr("语音");
    case MESSAGE_BODY_FILE:
        return AbstractImSDK::tr("文件");
    default:
        return QString();
    }
}

// The attachment of a received file message and where it is to be stored.
struct Attachment
{
    QString url;
    QString size;
    QString fileName;
    // Only web addresses are fetched: a peer's "file:" or other address names nothing of ours.
    bool fetchable = false;
};

Attachment readAttachment(const QString &text)
{
    const QJsonObject body = OutsideJson::parse(text.toUtf8()).object();
    Attachment attachment;
    attachment.url = body.value(QStringLiteral("message_file_remote_addr")).toString();
    attachment.size = body.value(QStringLiteral("message_file_size")).toVariant().toString();
    attachment.fileName = attachment.url.split(QLatin1Char('/')).last();
    const QUrl url(attachment.url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    attachment.fetchable
        = url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
    qDebug() << "attachment size:" << attachment.size << "fetchable:" << attachment.fetchable;
    return attachment;
}

// Points the message at the file it will be downloaded to; the row shows "not downloaded" until
// the download queue has the file.
Attachment rewriteAsPendingFile(SMS_STRUCT &sms)
{
    const Attachment attachment = readAttachment(sms.text);
    QString name = attachment.fileName;
    const QString target = HttpFileDownload::generateSaveFilePathName(name);
    sms.percent = 0;
    sms.text = DataBase::generateFileMsgText(attachment.size, target, attachment.url, false);
    return attachment;
}

QString syncUuidFileIn(const QString &userFolder)
{
    return userFolder + QStringLiteral("/message_uuid.ini");
}

// The uuid the next connect resumes the history after. Each write is whole or not at all (a crash
// during it leaves the previous point) and waits for the disk, so a burst is not written message by
// message: the first of a burst is written at once, the rest at most every kSyncPointIntervalMs,
// the last by a timer of the main thread. While the program runs, the writes are its writer's
// (SyncPointWriter), in the order the point moves: the receiving thread, which receives nothing
// else while it waits, and the main thread only hand the point over. A point that lags a little
// only makes the next connect fetch a few stored messages again, and the insert's uuid check drops
// them. A point whose rows were committed without a disk sync waits for the log to be synced
// first, on the main thread, which owns the connection: a power loss may then take back neither
// the rows nor what is before them.
class SyncPoint
{
public:
    static constexpr int kSyncPointIntervalMs = 200;

    static SyncPoint &instance()
    {
        static SyncPoint point;
        return point;
    }

    void setWriter(SyncPointWriter *writer)
    {
        QMutexLocker locker(&m_lock);
        // The point waiting for its interval is the writer's last, not lost with it.
        if (m_writer && !writer)
            flushLocked();
        m_writer = writer;
    }

    void write(const QString &uuid, bool logSyncFirst)
    {
        // The folder is asked for once: each ask looks at the disk.
        const QString folder = FileManager::getInstance()->getUserStandardPath();
        if (folder.isEmpty())
            return;
        const QString file = syncUuidFileIn(folder);
        QMutexLocker locker(&m_lock);
        // Another user's point goes to that user's file first.
        if (!m_pendingFile.isEmpty() && m_pendingFile != file)
            flushLocked();
        m_pending = uuid;
        m_pendingFile = file;
        m_logSyncFirst = m_logSyncFirst || logSyncFirst;
        const bool due = !m_lastWrite.isValid() || m_lastWrite.hasExpired(kSyncPointIntervalMs);
        // The receiving threads need not run an event loop of their own: the timer is the main
        // thread's, which always does (no application: write now).
        QCoreApplication *app = QCoreApplication::instance();
        const bool mayWriteHere = !m_logSyncFirst || !app || QThread::currentThread() == app->thread();
        if ((due && mayWriteHere) || !app) {
            flushLocked();
            return;
        }
        if (m_flushArmed)
            return;
        m_flushArmed = true;
        const int wait = int(std::max<qint64>(1, kSyncPointIntervalMs - m_lastWrite.elapsed()));
        QMetaObject::invokeMethod(
            app,
            [this, wait] {
                QTimer::singleShot(wait, [this] {
                    QMutexLocker flushLocker(&m_lock);
                    flushLocked();
                });
            },
            Qt::QueuedConnection);
    }

private:
    void flushLocked()
    {
        m_flushArmed = false;
        if (m_pending.isEmpty())
            return;
        if (m_logSyncFirst) {
            m_logSyncFirst = false;
            const QCoreApplication *app = QCoreApplication::instance();
            const bool onMain = !app || QThread::currentThread() == app->thread();
            if (!onMain || !DatabaseQueue2::instance(false)->syncLog()) {
                // Left behind rather than ahead of rows that may not be on the disk.
                qWarning() << "message_uuid.ini not written: the rows before it are not synced";
                m_pending.clear();
                m_pendingFile.clear();
                return;
            }
        }
        if (m_writer)
            m_writer->requestWrite(m_pendingFile, m_pending);
        else
            SyncPointWriter::writeNow(m_pendingFile, m_pending);
        m_pending.clear();
        m_pendingFile.clear();
        m_lastWrite.start();
    }

    QMutex m_lock;
    SyncPointWriter *m_writer = nullptr;
    QString m_pending;
    QString m_pendingFile;
    QElapsedTimer m_lastWrite;
    bool m_flushArmed = false;
    bool m_logSyncFirst = false;
};

// logSyncFirst: the rows of the point were committed without a disk sync.
void writeSyncPoint(const QString &uuid, bool logSyncFirst = false)
{
    SyncPoint::instance().write(uuid, logSyncFirst);
}

bool isActiveRoomMember(const QString &room, const QString &member)
{
    return !DataBase::execQuery("select 1 from contact_grouptalk where member_url_id=? and active=1 and "
                                "(room_url_full=? or substr(room_url_full, 1, length(?) + 1)=?)",
                                {member, room, room, room + QLatin1Char('@')})
                .isEmpty();
}

// Numbers not to be looked up again for a while, and until when: record(number, false) pauses it.
class LookupPauses
{
public:
    bool pausing(const QString &number)
    {
        QMutexLocker locker(&m_lock);
        const auto found = m_until.constFind(number);
        return found != m_until.constEnd() && !found->hasExpired();
    }
    void record(const QString &number, bool found)
    {
        QMutexLocker locker(&m_lock);
        if (found)
            m_until.remove(number);
        else
            m_until.insert(number, QDeadlineTimer(kFailedLookupPauseMs));
    }

private:
    QMutex m_lock;
    QHash<QString, QDeadlineTimer> m_until;
};

// Numbers whose last look-up failed or found nothing.
LookupPauses &failedLookups()
{
    static LookupPauses lookups;
    return lookups;
}

// Peers that a history page of the signed-in user looked up lately ("own/peer"): the pages of one
// import mostly share their peers, whose profiles do not change from one page to the next.
LookupPauses &pageLookups()
{
    static LookupPauses lookups;
    return lookups;
}

SMS_STRUCT historyRecord(const QJsonObject &element)
{
    SMS_STRUCT sms;
    sms.groupTalk = element.value(QStringLiteral("message_type")).toInt() == 4;
    sms.type = element.value(QStringLiteral("body_type")).toInt();
    sms.from = bareAccount(element.value(QStringLiteral("message_from")).toString());
    sms.to = bareAccount(element.value(QStringLiteral("message_to")).toString());
    sms.sendTime = element.value(QStringLiteral("send_time")).toString();
    sms.text = element.value(QStringLiteral("message_body")).toString();
    sms.uuid = element.value(QStringLiteral("message_uuid")).toString();
    sms.smsFlag = element.value(QStringLiteral("status")).toInt();
    for (const QJsonValue &value : element.value(QStringLiteral("read_record")).toArray()) {
        const QJsonObject record = value.toObject();
        SMS_READ_RECORD read;
        read.smsAddr = record.value(QStringLiteral("sms_addr")).toString();
        read.readDate = record.value(QStringLiteral("read_date")).toString();
        read.readBySelf = record.value(QStringLiteral("read_by_self")).toInt();
        sms.readRecords.append(read);
    }
    return sms;
}

SMS_STRUCT remoteDesktopRecord(const QString &from, const QString &to, const QString &body, bool controlMe)
{
    SMS_STRUCT sms;
    sms.from = from;
    sms.to = to;
    sms.type = MESSAGE_BODY_REMOTE_DESKTOP;
    sms.groupTalk = false;
    const QDateTime now = QDateTime::currentDateTime();
    sms.uuid = QUuid::createUuid().toString().remove(QLatin1Char('{')).remove(QLatin1Char('}'))
        + now.toString(QStringLiteral("yyMMddhhmmss"));
    sms.smsFlag = 0;
    sms.sendTime = now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    sms.securityLevel = 5;
    QJsonObject json = OutsideJson::parse(body.toUtf8()).object();
    json.insert(QStringLiteral("controlMe"), controlMe);
    sms.text = QString::fromUtf8(QJsonDocument(json).toJson());
    qDebug() << "insertRemoteMessageRecieved:" << LogRedact::text(sms.text);
    return sms;
}

} // namespace

QString AbstractImSDK::syncUuidFile()
{
    return syncUuidFileIn(FileManager::getInstance()->getUserStandardPath());
}

void AbstractImSDK::setSyncPointWriter(SyncPointWriter *writer)
{
    SyncPoint::instance().setWriter(writer);
}

QString AbstractImSDK::restrictedMessageNotice()
{
    const QJsonObject body {{QStringLiteral("message_text"), tr("*您收到一条高密级消息，由于当前等级不够，无法查看*")}};
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

bool AbstractImSDK::messageRecieved(SMS_STRUCT sms, DataBase *)
{
    return storeReceivedMessage(sms, true);
}

bool AbstractImSDK::storeReceivedMessage(SMS_STRUCT sms, bool fromService)
{
    if (sms.from == SoftPhoneManager::instance()->getPhone() && !keptFromOwnAccount(sms.type))
        return true;
    undoubleApostrophes(sms);
    qDebug() << "messageRecieved from:" << sms.from << "to:" << sms.to << "uuid:" << sms.uuid
             << "groupTalk:" << (sms.groupTalk ? "true" : "false") << "type:" << sms.type << "text:" << sms.text
             << "sendTime:" << sms.sendTime;

    const bool file = isFileMessage(sms.type);
    const Attachment attachment = file ? rewriteAsPendingFile(sms) : Attachment();

    // The row, its conversation and the lists told of both in one job of the main thread: each
    // further job is a wait of this thread, which receives the next message only after it.
    const DataBase::StoredMessage row = DataBase::storeMessage(sms);
    const int msgId = row.messageId;
    if (msgId == -1)
        return false;
    // A second delivery (a redelivery after a restart, a resend the sender could not know arrived)
    // is no news: no sound, no second download, no mention the user may have cleared already.
    if (!row.added) {
        qDebug() << "a copy of a stored message dropped:" << sms.uuid;
        return true;
    }
    bool changedSinceStored = false;
    // After the row, never before: a crash in between fetches the message again, and the uuid
    // check of the insert drops the copy.
    if (fromService && !sms.uuid.isEmpty() && sms.type != MESSAGE_BODY_INIT)
        writeSyncPoint(sms.uuid);

    if (file && attachment.fetchable)
        emit downloadTask()->addOneRequest(attachment.url, attachment.size, attachment.fileName, msgId);

    if (sms.type == MESSAGE_BODY_TEXT) {
        if (MessageFormat().textAtType(sms.text) != MessageFormat::AT_NONE) {
            DataBase::updateMessageAt(sms.uuid, 1);
            changedSinceStored = true;
        }
        emit newImMessageRecieved(sms.from, sms.text, sms.to);
    } else if (file) {
        emit newImMessageRecieved(sms.from, fileLabel(sms.type), sms.to);
    }

    if (!sms.groupTalk && ContactManager::getInstance()->contactNeedUpdate(sms.from)
        && !failedLookups().pausing(sms.from)) {
        const QList<CONTACT_STRUCT> found = SingleContactUpdater().getContact(sms.from);
        storeLookedUpContacts(found);
        const bool named = std::any_of(found.begin(), found.end(), [](const CONTACT_STRUCT &c) { return !c.name.isEmpty(); });
        failedLookups().record(sms.from, named);
        changedSinceStored = true;
    }

    // The lists hear of the row again only when the mention flag or the sender's profile changed
    // what they show since the insert told them.
    if (!row.announced || changedSinceStored) {
        emit messageGroupChanged(row.groupId);
        emit messageListChanged(row.groupId, {msgId});
    }
    return true;
}

bool AbstractImSDK::historyMessageRecieved(const QByteArray &ba)
{
    return importHistoryPage(ba, {});
}

bool AbstractImSDK::importHistoryPage(const QByteArray &ba, const std::function<void()> &whenStored)
{
    // Whatever way the storing ends, the caller hears of it once.
    auto storeReported = qScopeGuard([&whenStored] {
        if (whenStored)
            whenStored();
    });
    qDebug() << "historyMessageRecieved" << QDateTime::currentDateTime().toString(Qt::ISODateWithMs)
             << QThread::currentThreadId() << "msglen=" << ba.size();
    const QJsonObject page = OutsideJson::parse(ba).object();
    const int totalLeft = page.value(QStringLiteral("total_left")).toInt();
    const int totalEnd = page.value(QStringLiteral("total_end")).toInt();
    const QJsonArray list = page.value(QStringLiteral("list")).toArray();
    qDebug() << "history list size:" << list.size() << "total_left:" << totalLeft << "total_end:" << totalEnd;

    const QString own = SoftPhoneManager::instance()->getPhone();
    QVector<SMS_STRUCT> records;
    records.reserve(list.size());
    QString lastUuid;
    QStringList peers;
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject element = list.at(i).toObject();
        qDebug() << "history element" << i + 1 << "/" << list.size();
        if (element.isEmpty()) {
            qWarning() << "Fatal: value is empty!!!";
            continue;
        }
        SMS_STRUCT sms = historyRecord(element);
        const bool canView = element.value(QStringLiteral("canview")).toBool(true);
        qDebug() << "groupTalk:" << sms.groupTalk << "body:" << sms.text << "sendTime:" << sms.sendTime
                 << "from:" << sms.from << "canview:" << canView;
        if (!canView) {
            sms.text = restrictedMessageNotice();
            sms.type = MESSAGE_BODY_TEXT;
        }
        undoubleApostrophes(sms);
        if (!sms.uuid.isEmpty())
            lastUuid = sms.uuid;
        if (!peers.contains(sms.from) && sms.from != own)
            peers.append(sms.from);
        if (!sms.groupTalk && !peers.contains(sms.to) && sms.to != own)
            peers.append(sms.to);
        records.append(sms);
    }

    // The page is stored as one transaction: either all its rows are there and the sync point may
    // move past them, or none is and the next connect asks for them again. Its commit waits for no
    // disk sync: the sync point, written at most every few hundred milliseconds, syncs the log
    // first, so a page costs the disk one sync per point rather than one of its own.
    struct Stored
    {
        int msgId;
        int groupId;
        Attachment attachment;
    };
    QVector<Stored> stored;
    bool committed = false;
    PhoneQApplication::runInMainThreadAndWait([&] {
        MessageFormat format;
        committed = DatabaseQueue2::instance(false)->runInTransaction([&] {
        stored.clear();
        QVector<Attachment> attachments;
        attachments.reserve(records.size());
        for (SMS_STRUCT &sms : records)
            attachments.append(isFileMessage(sms.type) ? rewriteAsPendingFile(sms) : Attachment());
        // The page's rows go in together; each keeps what storing it alone would give it.
        const QVector<DataBase::StoredMessage> rows = DataBase::storeMessages(records);
        for (int i = 0; i < records.size(); ++i) {
            const SMS_STRUCT &sms = records.at(i);
            const int msgId = rows.at(i).messageId;
            // A row stored before (the same page twice, a message that came live) is not fetched
            // or flagged again.
            if (msgId == -1 || !rows.at(i).added)
                continue;
            // In line, not posted: the flag belongs to the page's transaction.
            if (sms.type == MESSAGE_BODY_TEXT && format.textAtType(sms.text) != MessageFormat::AT_NONE)
                DataBase::execSql("update sms_group set at_status=1 where groupid=(select group_id from sms_messages "
                                  "where uuid=?)",
                                  {sms.uuid});
            stored.append({msgId, rows.at(i).groupId, attachments.at(i)});
        }
        }, DatabaseQueue2::Durability::AsConnection);
        if (committed && !lastUuid.isEmpty())
            writeSyncPoint(lastUuid, true);
    });
    storeReported.dismiss();
    if (whenStored)
        whenStored();
    if (!committed) {
        qWarning() << "history page not stored; it is asked for again at the next connect";
        return true;
    }

    for (const Stored &row : stored) {
        if (row.attachment.fetchable)
            emit downloadTask()->addOneRequest(row.attachment.url, row.attachment.size, row.attachment.fileName,
                                               row.msgId);
        emit messageGroupChanged(row.groupId);
        emit messageListChanged(row.groupId, {row.msgId});
    }
    // Unlike a live sender, the peers of a page are looked up whatever the cache holds, unless an
    // earlier page asked for them lately.
    QStringList asked;
    for (const QString &peer : qAsConst(peers))
        if (!pageLookups().pausing(own + QLatin1Char('/') + peer))
            asked.append(peer);
    if (!asked.isEmpty()) {
        storeLookedUpContacts(SingleContactUpdater().getContact(asked.join(QLatin1Char(','))));
        for (const QString &peer : qAsConst(asked))
            pageLookups().record(own + QLatin1Char('/') + peer, false);
    }
    qDebug() << "historyMessageRecieved end" << QDateTime::currentDateTime().toString(Qt::ISODateWithMs);

    if (totalLeft > 0)
        emit pullHistoryMessageLeftSignal(totalEnd + 1, qMin(totalLeft, kHistoryPageSize));
    return true;
}

void AbstractImSDK::modifyMessageClientStatus(const KVR_STRING &modifier, const KVR_STRING &uuid, MSG_STATUS status)
{
    const QString who = bareAccount(modifier);
    const QString own = SoftPhoneManager::instance()->getPhone();
    const QVector<QSqlRecord> rows = DataBase::execQuery(
        "select real_address, sms_address, grouptalk from sms_messages where uuid=?", {uuid});
    if (rows.isEmpty()) {
        qDebug() << "status change for an unknown message ignored:" << uuid;
        return;
    }
    const QString sender = rows.first().value(0).toString();
    const QString conversation = rows.first().value(1).toString();
    const bool group = rows.first().value(2).toInt() != 0;

    if (int(status) < 2) {
        // Only someone who received the message reports having read it.
        const bool participant = who == own || (!group && (who == conversation || who == sender))
            || (group && isActiveRoomMember(conversation, who));
        if (!participant) {
            qWarning() << "read receipt from a non-participant ignored:" << who << uuid;
            return;
        }
        DataBase::addOneReadCount(uuid, who);
        return;
    }
    // Revoking and the other status changes belong to the message's author.
    if (who != sender && who != own) {
        qWarning() << "status change from someone other than the sender ignored:" << who << uuid << int(status);
        return;
    }
    DataBase::updateMessageStatus(uuid, status);
    // Stored before the status change is let go: a revoke acknowledged and then lost to a crash
    // would leave the message readable for good.
    DataBase::waitForPostedJobs();
}

bool AbstractImSDK::updateMessageProgress(int message_id, int percent)
{
    return DataBase::updateMessageProgress(message_id, percent);
}

void AbstractImSDK::insertRemoteMessageRecieved(QString from, QString to, QString body, bool controlMe)
{
    // A uuid made here is no point of the service's history: the sync point stays.
    storeReceivedMessage(remoteDesktopRecord(from, to, body, controlMe), false);
}

void AbstractImSDK::insertRemoteMessageSend(QString from, QString to, QString body, bool controlMe)
{
    SMS_STRUCT sms = remoteDesktopRecord(from, to, body, controlMe);
    const int msgId = DataBase::insertSendMessage(sms);
    const int groupId = DataBase::getGroupIdByMsgID(msgId);
    emit messageGroupChanged(groupId);
    emit messageListChanged(groupId, {msgId});
}
