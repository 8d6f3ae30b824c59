#include "korvanephoneimpl/korvaneimsdk.h"

#include "common/postedconnection.h"
#include "common/threadcallback.h"
#include "database/DataBase.h"
#include "message/instancemessage.h"
#include "outsidejson.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"

#include <QDebug>
#include <QEvent>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSqlRecord>
#include <QThread>
#include <QUrl>

namespace {

constexpr int kNoticeSingle = 6;
constexpr int kText = 1;
// Sends stored in one commit at most.
constexpr int kSendBurst = 200;
// The first group of a burst holds at most this many, however many wait, and each group stored
// while the one before it leaves at most twice as many (and at least this many): the peers get the
// first of a burst while the bulk is still being stored, and the broker always has the last group
// to work on while the next is stored.
constexpr int kFirstSendGroup = 16;

bool isTextLike(int type)
{
    switch (type) {
    case 1:
    case 5:
    case 6:
    case 7:
    case 8:
    case 10:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
        return true;
    default:
        return false;
    }
}

QString textBody(const QString &text)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject {{QStringLiteral("message_text"), text}}).toJson(QJsonDocument::Compact));
}

// The stored form and the wire form of a text-like message. Peers undo the doubled apostrophes of
// a text; the row keeps the text as the user wrote it.
void prepareText(SMS_STRUCT &stored, SMS_STRUCT &wire)
{
    if (stored.type == kText)
        stored.text = textBody(QString(stored.text).replace(QStringLiteral("''"), QStringLiteral("'")));
    else
        stored.text = textBody(stored.text);
    wire.text = textBody(wire.text);
}

QString newAttachmentName(const QString &fileName)
{
    const QString base = InstanceMessage::newMessageUuid();
    const int dot = fileName.indexOf(QLatin1Char('.'));
    return QStringLiteral("%1.%2").arg(base, dot >= 0 ? fileName.mid(dot + 1) : QString());
}

} // namespace

void KorvaneImSDK::connectSending()
{
    // Posted rather than queued where the arguments are the program's own types: see connectPosted.
    connectPosted(this, &AbstractImSDK::modifyMessageStatusSignal, this, &KorvaneImSDK::modifyMessageStatus,
                  Qt::QueuedConnection);
    // Counted where they are emitted, before they are posted: a send taken up while more are on
    // their way waits for them, and the burst is stored in one commit (takeQueuedSend).
    connect(
        this, &AbstractImSDK::sendTextMessageToSignal, this,
        [this] { m_sendsInFlight.fetch_add(1, std::memory_order_acq_rel); }, Qt::DirectConnection);
    // Delivered to an object of their own, so that event() tells them from everything else.
    connectPosted(
        this, &AbstractImSDK::sendTextMessageToSignal, m_sendInbox,
        [this](const SMS_STRUCT &sms) { takeQueuedSend(sms); }, Qt::QueuedConnection);
    connect(this, &AbstractImSDK::sendLocationSignal, this, &KorvaneImSDK::sendLocation, Qt::QueuedConnection);
    connect(this, &AbstractImSDK::sendReadMessageSignal, this, &KorvaneImSDK::sendReadMessage, Qt::QueuedConnection);
    connectPosted(this, &AbstractImSDK::deleteSmsBySomeMessage_idSignal, this,
                  &KorvaneImSDK::deleteSmsBySomeMessage_idSlot);
    connectPosted(this, &AbstractImSDK::deleteSmsBygroup_idSignal, this, &KorvaneImSDK::deleteSmsBygroup_idSlot);
    connectPosted(this, &AbstractImSDK::getReadMessagePersonSig, this, &KorvaneImSDK::getReadMessagePersonFun,
                  Qt::QueuedConnection);
}

int KorvaneImSDK::sendTextMessageTo(SMS_STRUCT sms)
{
    if (sms.type == 0)
        return AbstractImSDK::sendTextMessageTo(sms);
    m_unsettledSends.insert(sms.uuid);
    if (!isTextLike(sms.type))
        return sendFileMessage(sms);

    SMS_STRUCT stored = sms;
    prepareText(stored, sms);

    int id = -1;
    if (sms.type != kNoticeSingle)
        id = AbstractImSDK::sendTextMessageTo(stored);
    sms.messageId = id;
    publish(sms, id > 0);
    return id;
}

bool KorvaneImSDK::event(QEvent *event)
{
    if (!m_queuedSends.isEmpty() && QThread::currentThread() == thread())
        flushQueuedSends();
    return AbstractImSDK::event(event);
}

void KorvaneImSDK::takeQueuedSend(const SMS_STRUCT &sms)
{
    m_queuedSends.append(sms);
    m_unsettledSends.insert(sms.uuid);
    const bool last = m_sendsInFlight.fetch_sub(1, std::memory_order_acq_rel) <= 1;
    // Inside a store, its loop takes this one up as soon as its own store is done.
    if (m_storingSends == 0 && (last || m_queuedSends.size() >= kSendBurst))
        flushQueuedSends();
}

void KorvaneImSDK::flushQueuedSends()
{
    storeQueuedSends();
    publishStoredSends();
    if (m_storingSends > 0)
        return; // the outer flush records the outcomes
    // Recorded once the burst has left: posted between its stores, they would hold up the next one
    // on the main thread.
    while (!m_sendOutcomes.isEmpty()) {
        const QVector<QPair<QString, MSG_STATUS>> recorded = m_sendOutcomes.mid(0, kSendBurst);
        DataBase::updateMessageStatuses(recorded);
        m_sendOutcomes.remove(0, recorded.size());
        for (const QPair<QString, MSG_STATUS> &outcome : recorded)
            settled(outcome.first);
    }
}

void KorvaneImSDK::storeQueuedSends()
{
    ++m_storingSends;
    int previousGroup = 0;
    while (!m_queuedSends.isEmpty()) {
        if (!isTextLike(m_queuedSends.first().type)) {
            // Stored (and uploaded) as a single send stores it; it leaves after its upload.
            sendTextMessageTo(m_queuedSends.takeFirst());
            continue;
        }
        const int limit = qBound(kFirstSendGroup, 2 * previousGroup, kSendBurst);
        int count = 0;
        while (count < m_queuedSends.size() && count < limit && isTextLike(m_queuedSends.at(count).type))
            ++count;
        previousGroup = count;
        QVector<SMS_STRUCT> burst = m_queuedSends.mid(0, count);
        m_queuedSends.remove(0, count);

        QVector<SMS_STRUCT> rows;
        QVector<std::shared_ptr<OutgoingSend>> sends;
        for (SMS_STRUCT &sms : burst) {
            auto send = std::make_shared<OutgoingSend>();
            send->wire = sms;
            prepareText(sms, send->wire);
            if (sms.type != kNoticeSingle)
                rows.append(sms);
            else
                send->stored = true; // never stored: it leaves at its turn
            sends.append(send);
            // Its place in the order is taken before the store waits.
            m_storedSends.push_back(send);
        }
        const QVector<int> ids = rows.isEmpty() ? QVector<int>() : AbstractImSDK::sendTextMessagesTo(rows);
        int row = 0;
        for (const std::shared_ptr<OutgoingSend> &send : sends) {
            if (send->wire.type == kNoticeSingle)
                continue;
            send->id = ids.value(row++, -1);
            send->wire.messageId = send->id;
            send->stored = true;
        }
        // Each burst leaves once stored. With more to store, it leaves from the loop that waits
        // for the next store, while the main thread runs that.
        if (m_queuedSends.isEmpty())
            publishStoredSends();
        else
            QMetaObject::invokeMethod(
                m_sendInbox, [this] { publishStoredSends(); }, Qt::QueuedConnection);
    }
    --m_storingSends;
}

void KorvaneImSDK::publishStoredSends()
{
    if (m_publishingSends)
        return;
    m_publishingSends = true;
    QVector<QPair<QString, MSG_STATUS>> &outcomes = m_sendOutcomes;
    while (!m_storedSends.empty() && m_storedSends.front()->stored) {
        const std::shared_ptr<OutgoingSend> send = m_storedSends.front();
        m_storedSends.pop_front();
        const bool taken = publishToLibrary(send->wire);
        // A local status only: the peers learn nothing new from it.
        if (taken)
            tookOver(send->wire.uuid, send->id > 0);
        else if (send->id > 0)
            outcomes.append({send->wire.uuid, MSG_SEND_ERROR});
        else
            settled(send->wire.uuid);
    }
    m_publishingSends = false;
}

int KorvaneImSDK::sendFileMessage(SMS_STRUCT sms)
{
    const QString source = sms.remoteFileName.isEmpty() ? sms.localFile : sms.remoteFileName;
    const QString fileName = source.mid(source.lastIndexOf(QLatin1Char('/')) + 1);
    const QString folder = QStringLiteral("/%1/%2").arg(QStringLiteral("webdav/files/smsfile"),
                                                        SoftPhoneManager::instance()->getPhone());
    const QString remotePath = folder + QLatin1Char('/') + newAttachmentName(fileName);
    // Encoded, so that a space or a "#" in the name cannot cut the address the peers fetch.
    const QString url
        = PhoneSettings::instance()->getWebDavUrl() + QString::fromLatin1(QUrl::toPercentEncoding(remotePath, "/"));
    sms.text = DataBase::generateFileMsgText(sms.fileSize, sms.localFile, url, false);
    // Nothing of it is uploaded yet; a queued upload's row says so until its worker reports.
    sms.percent = 0;

    const int id = AbstractImSDK::sendTextMessageTo(sms);
    if (id <= 0) {
        qWarning() << "sendTextMessageTo: file message" << sms.uuid << "not stored, not uploaded";
        settled(sms.uuid);
        return id;
    }
    sms.messageId = id;
    upload(sms, remotePath, folder);
    return id;
}

void KorvaneImSDK::upload(SMS_STRUCT sms, const QString &remotePath, const QString &folder)
{
    UploadProject *worker = uploadWorker();
    if (!worker) {
        qWarning() << "sendTextMessageTo: uploads have stopped, file message" << sms.messageId << "not sent";
        updateMessageStatus(sms.uuid, MSG_SEND_ERROR);
        settled(sms.uuid);
        return;
    }
    // The message leaves once the worker reports the file stored (uploadProgresSlot).
    worker->setUpLoadValue(sms, sms.localFile, remotePath, folder);
}

UploadProject *KorvaneImSDK::uploadWorker()
{
    QMutexLocker lock(&m_uploadMutex);
    if (m_uploadsStopped)
        return nullptr;
    if (upload_project)
        return upload_project;
    upload_project = new UploadProject();
    connectPosted(upload_project, &UploadProject::uploadProgres, this, &KorvaneImSDK::uploadProgresSlot);
    upload_project->start();
    return upload_project;
}

void KorvaneImSDK::stopUploadWorker()
{
    UploadProject *worker;
    {
        QMutexLocker lock(&m_uploadMutex);
        m_uploadsStopped = true;
        worker = upload_project;
    }
    if (!worker)
        return;
    worker->stopThread();
    worker->wait();
}

void KorvaneImSDK::uploadProgresSlot(int index, UploadProject::state state, int percent, SMS_STRUCT sms)
{
    updateMessageProgress(index, percent);
    if (state == UploadProject::UPLOAD_FINISHED && percent == 100) {
        publish(sms, true);
    } else if (state == UploadProject::UPLOAD_FAILED) {
        qCritical() << "延迟发送消息 失败 to:" << sms.to << "length:" << sms.text.size() << "id:" << index;
        updateMessageStatus(sms.uuid, MSG_SEND_ERROR);
        settled(sms.uuid);
    }
}

bool KorvaneImSDK::publish(const SMS_STRUCT &sms, bool stored)
{
    const bool taken = publishToLibrary(sms);
    if (taken) {
        tookOver(sms.uuid, stored);
        return true;
    }
    // A local status only: the peers learn nothing new from it.
    if (stored)
        updateMessageStatus(sms.uuid, MSG_SEND_ERROR);
    settled(sms.uuid);
    return false;
}

void KorvaneImSDK::tookOver(const QString &uuid, bool stored)
{
    // Queued by the library is not delivered: a sign-out, a quit or a kill before the broker has
    // it would leave the peer without it while the row said sent.
    if (stored)
        m_awaitedSends.insert(uuid);
    else
        settled(uuid);
}

void KorvaneImSDK::messageSent(const QString &uuid)
{
    bool first = false;
    {
        QMutexLocker lock(&m_confirmedMutex);
        first = m_confirmedSends.isEmpty();
        m_confirmedSends.append(uuid);
    }
    if (first)
        QMetaObject::invokeMethod(
            this, [this] { recordConfirmedSends(); }, Qt::QueuedConnection);
}

void KorvaneImSDK::recordConfirmedSends()
{
    QVector<QString> confirmed;
    {
        QMutexLocker lock(&m_confirmedMutex);
        confirmed.swap(m_confirmedSends);
    }
    QVector<QPair<QString, MSG_STATUS>> statuses;
    for (const QString &uuid : qAsConst(confirmed)) {
        // Confirmed after a sign-out as well: the broker has it all the same.
        m_awaitedSends.remove(uuid);
        settled(uuid);
        statuses.append({uuid, MSG_SENT});
    }
    for (int at = 0; at < statuses.size(); at += kSendBurst)
        DataBase::updateMessageStatuses(statuses.mid(at, kSendBurst));
}

void KorvaneImSDK::dropAwaitedSends()
{
    for (const QString &uuid : qAsConst(m_awaitedSends))
        settled(uuid);
    if (!m_awaitedSends.isEmpty())
        qDebug() << "KorvaneImSDK:" << m_awaitedSends.size()
                 << "messages left unconfirmed, sent again at the next connect";
    m_awaitedSends.clear();
}

void KorvaneImSDK::sendAgainLeftSending()
{
    // Signed out again meanwhile: the next connect sends them.
    if (!withImLib([](Message_lib &) {}))
        return;
    const QString own = SoftPhoneManager::instance()->getPhone();
    const QVector<QSqlRecord> rows = DataBase::execQuery(
        "select uuid, sms_address, sms_text, sms_send_date, grouptalk, simcardID, message_id from sms_messages "
        "where sms_flag=? and real_address=? order by message_id",
        {int(MSG_SENDING), own});
    for (const QSqlRecord &row : rows) {
        SMS_STRUCT sms;
        sms.uuid = row.value(0).toString();
        if (sms.uuid.isEmpty() || m_unsettledSends.contains(sms.uuid))
            continue;
        sms.from = own;
        sms.to = row.value(1).toString();
        sms.text = row.value(2).toString();
        sms.sendTime = row.value(3).toString();
        sms.groupTalk = row.value(4).toInt() != 0;
        sms.type = row.value(5).toInt();
        sms.messageId = row.value(6).toInt();
        // The level the pages send at unless they name one: the row does not keep it.
        sms.securityLevel = 5;
        m_unsettledSends.insert(sms.uuid);
        qWarning() << "KorvaneImSDK: message" << sms.uuid << "was left sending by an earlier run; sent again";
        if (isTextLike(sms.type)) {
            // The stored text is the wire text but for the doubled apostrophes of a text.
            if (sms.type == kText) {
                const QString text = OutsideJson::parse(sms.text.toUtf8()).object().value("message_text").toString();
                sms.text = textBody(QString(text).replace(QLatin1Char('\''), QStringLiteral("''")));
            }
            publish(sms, true);
            continue;
        }
        const QJsonObject file = OutsideJson::parse(sms.text.toUtf8()).object();
        sms.localFile = file.value(QStringLiteral("message_file_local_addr")).toString();
        sms.fileSize = file.value(QStringLiteral("message_file_size")).toVariant().toString();
        const QString remotePath
            = QUrl(file.value(QStringLiteral("message_file_remote_addr")).toString()).path(QUrl::FullyDecoded);
        const int slash = remotePath.lastIndexOf(QLatin1Char('/'));
        if (!QFileInfo(sms.localFile).isFile() || slash <= 0) {
            qWarning() << "KorvaneImSDK: the file of message" << sms.uuid << "is gone; marked failed";
            updateMessageStatus(sms.uuid, MSG_SEND_ERROR);
            settled(sms.uuid);
            continue;
        }
        // The same remote name again: a file a broken upload left there is replaced whole.
        upload(sms, remotePath, remotePath.left(slash));
    }
}

bool KorvaneImSDK::publishToLibrary(const SMS_STRUCT &sms)
{
    bool sent = false;
    const bool registered = withImLib([&sms, &sent](Message_lib &lib) {
        sent = lib.sendTextMessageTo(sms.from, sms.to, sms.securityLevel, sms.text, MESSAGE_BODY_TYPE(sms.type),
                                     sms.groupTalk, sms.uuid, sms.sendTime);
    });
    qDebug() << "sendTextMessageTo result:" << sent << (registered ? "" : "(not registered)") << sms.uuid;
    return sent;
}

void KorvaneImSDK::sendLocation(QString uid, const QString &lat, const QString &longt)
{
    if (!withImLib([&](Message_lib &lib) { lib.sendLocation(uid, lat, longt); }))
        qWarning() << "sendLocation error: im_lib is null";
}

bool KorvaneImSDK::modifyMessageStatus(const QString &uuid, MSG_STATUS status)
{
    if (uuid.isEmpty())
        return false;
    return withImLib([&](Message_lib &lib) { lib.modifyMessageStatus(uuid, status); });
}

bool KorvaneImSDK::sendReadMessage(QString uuid, QString to, QString text, bool)
{
    qDebug() << "sendReadMessage" << uuid << "text length:" << text.size();
    if (uuid.isEmpty() || DataBase::isMessagegeReaded(uuid, to))
        return false;
    if (!modifyMessageStatus(uuid, MSG_READED))
        return false;
    // Read in the store too, as the read pass leaves a text: a seen file or voice message counts
    // as unread no more, and its receipt is not sent again.
    DataBase::markReceivedMessageRead(uuid);
    return true;
}

void KorvaneImSDK::getReadMessagePersonFun(QString message_uuid, ThreadCallBack *f)
{
    const QString readers = getReadMessagePerson(message_uuid).join(QLatin1Char(','));
    if (f)
        emit f->funSignal(QStringLiteral("00000"), QStringLiteral("ok"), readers);
}

void KorvaneImSDK::deleteSmsBySomeMessage_idSlot(QList<int> msgIdList)
{
    QStringList uuids;
    for (int id : msgIdList) {
        const QString uuid = getUuidByMessageId(id);
        if (!uuid.isEmpty())
            uuids << uuid;
    }
    if (!uuids.isEmpty())
        modifyMessageStatus(uuids.join(QLatin1Char(',')), MSG_REMOVE);
    AbstractImSDK::deleteSmsBySomeMessage_idSlot(msgIdList);
}

void KorvaneImSDK::deleteSmsBygroup_idSlot(const QList<int> &groupid)
{
    QStringList uuids;
    for (int id : groupid)
        uuids << getAllSms(id);
    uuids.removeAll(QString());
    if (!uuids.isEmpty())
        modifyMessageStatus(uuids.join(QLatin1Char(',')), MSG_REMOVE);
    AbstractImSDK::deleteSmsBygroup_idSlot(groupid);
}
