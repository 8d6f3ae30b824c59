#include "korvanephoneimpl/korvaneimsdk.h"

#include "common/jobpool.h"
#include "common/workerthread.h"
#include "korvanephoneimpl/abstractsoftphonesdk.h"
#include "korvanephoneimpl/softphonesdkfactory.h"
#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"
#include "phoneqapplication.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/softphonemanager.h"
#include "softphonemanager/urlmanager.h"
#include "tv/httpmethod.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Levels of a sign-in whose lookup gives no usable answer: the server could not be asked, or it
// knows no such user; or it knows the user but names no readable level, which must not open every
// level to them.
constexpr int kLevelUnknownUser = 5;
constexpr int kLevelUnreadable = 9999;

// The sign-outs whose library object is still being unregistered and freed. Never destroyed, so
// that a release still under way at exit stays listed. Shared: a waiter holds the threads it waits
// on while a sign-out on the adapter's thread drops the finished ones from the list.
QMutex s_releaseMutex;
QList<std::shared_ptr<QThread>> &releases()
{
    static auto *const list = new QList<std::shared_ptr<QThread>>();
    return *list;
}

// The friend list from the start (data empty) or the one entry after the id data.
void askFriendList(Message_lib &lib, const QString &data)
{
    if (data.isEmpty())
        lib.listFriends(0, 1000, data);
    else
        lib.listFriends(1, 1, data);
}

// A JSON whole number, or a text of a decimal integer; anything else is unreadable.
int readSecurityLevel(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::trunc(number) == number && number >= INT_MIN && number <= INT_MAX)
            return int(number);
        return kLevelUnreadable;
    }
    if (value.isString()) {
        bool ok = false;
        const int number = value.toString().toInt(&ok, 10);
        return ok ? number : kLevelUnreadable;
    }
    return kLevelUnreadable;
}

QString readSyncUuid()
{
    QFile file(KorvaneImSDK::syncUuidFile());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray content = file.readAll();
    const int zero = content.indexOf('\0');
    if (zero >= 0)
        content.truncate(zero);
    return QString::fromLocal8Bit(content);
}

} // namespace

// The receivers of one library object. The adapter outlives every library object, but a replaced
// one may still report while it is being freed: its connection reports carry its number, so they
// never change the state of the sign-in that replaced it.
class ImLibReceiver : public ImEventReciever, public ImMUCEventReciever
{
public:
    ImLibReceiver(KorvaneImSDK *adapter, quint64 generation)
        : m_adapter(adapter)
        , m_generation(generation)
    {
    }

    void connected() override { m_adapter->connectedFrom(m_generation); }
    void disconnected() override { m_adapter->disconnectedFrom(m_generation); }
    void newMessage(const QString &from, const QString &to, const QString &body, int bodyType, int msgType,
                    const QString &uuid, const QString &sendTime, bool canView) override
    {
        m_adapter->newMessage(from, to, body, bodyType, msgType, uuid, sendTime, canView);
    }
    void historyMessage(char *data) override { m_adapter->historyMessage(data); }
    void historyMessageConvations(const char *data) override { m_adapter->historyMessageConvations(data); }
    void historyMessageConvationDetail(const char *data) override
    {
        m_adapter->historyMessageConvationDetail(data);
    }
    void messagePresenceIn(const QString &from, const QString &body) override
    {
        m_adapter->messagePresenceIn(from, body);
    }
    void modifyMessageClientStatus(const QString &modifier, const QString &uuid, MSG_STATUS status) override
    {
        m_adapter->modifyMessageClientStatus(modifier, uuid, status);
    }
    void newFriendRequest(const QString &from, const QString &to, const QString &body) override
    {
        m_adapter->newFriendRequest(from, to, body);
    }
    void newFriendResult(const QString &from, const QString &to, bool agree) override
    {
        m_adapter->newFriendResult(from, to, agree);
    }
    void delFriendInfo(const QString &from, const QString &to, bool removed) override
    {
        m_adapter->delFriendInfo(from, to, removed);
    }
    void friendListIncoming(const char *data) override { m_adapter->friendListIncoming(data); }
    void messageSent(const QString &uuid) override { m_adapter->messageSent(uuid); }
    void remoteDesktopControlRequest(const char *from, const char *to, const char *body) override
    {
        m_adapter->remoteDesktopControlRequest(from, to, body);
    }
    void remoteDesktopControlResponse(const char *from, const char *to, const char *body) override
    {
        m_adapter->remoteDesktopControlResponse(from, to, body);
    }
    void remoteDesktopBeControlRequest(const char *from, const char *to, const char *body) override
    {
        m_adapter->remoteDesktopBeControlRequest(from, to, body);
    }
    void remoteDesktopBeControlResponse(const char *from, const char *to, const char *body) override
    {
        m_adapter->remoteDesktopBeControlResponse(from, to, body);
    }
    void MucServiceRefresh(QString json) override { m_adapter->MucServiceRefresh(json); }
    void MucRoomChanged(Room &room, int event) override { m_adapter->MucRoomChanged(room, event); }

private:
    KorvaneImSDK *const m_adapter;
    const quint64 m_generation;
};

KorvaneImSDK *KorvaneImSDK::instace()
{
    static KorvaneImSDK *const adapter = [] {
        auto *created = new KorvaneImSDK();
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(
                app, &QCoreApplication::aboutToQuit, app, [created] { created->stopAtExit(); }, Qt::DirectConnection);
        return created;
    }();
    return adapter;
}

KorvaneImSDK::KorvaneImSDK()
    : AbstractImSDK(nullptr)
    , m_historyImports(std::make_unique<JobPool>(QStringLiteral("historyImport"), 2))
{
    // Made here, with every member in place: its parent hears of it through event().
    m_sendInbox = new QObject(this);
    PhoneQApplication::moveToBackgroudThread(this);

    disconnect(this, &KorvaneImSDK::registerToImServer, this, &KorvaneImSDK::registerToImServerSlot);
    connect(this, &KorvaneImSDK::registerToImServer, this, &KorvaneImSDK::registerToImServerSlot,
            Qt::QueuedConnection);
    connect(this, &KorvaneImSDK::unRegisterToImServer, this, &KorvaneImSDK::unRegisterToImServerSlot,
            Qt::QueuedConnection);
    connectRoomAndFriendRequests();
    connect(this, &AbstractImSDK::friendRequestListSignal, this, &KorvaneImSDK::friendRequestList,
            Qt::DirectConnection);
    connect(this, &AbstractImSDK::pullHistoryMessageLeftSignal, this, &KorvaneImSDK::pullHistoryMessageLeftSlot,
            Qt::QueuedConnection);
    connectSending();
    // The stores and the pages reach the engine before sign-in too; asking for the SIP adapter here
    // would start the SIP stack, so its buddy reports are taken only from one that runs already.
    if (AbstractSoftphoneSDK *sip = SoftPhoneSDKFactory::existingSoftphoneSDKInstance())
        connect(sip, &AbstractSoftphoneSDK::sipBuddyState, this, &KorvaneImSDK::sipBuddyStateSlot,
                Qt::QueuedConnection);
    else
        qDebug() << "KorvaneImSDK: no SIP adapter yet, its buddy states are not followed";
}

bool KorvaneImSDK::isRunning() const
{
    QMutexLocker lock(&mutex);
    return message_sdk_run;
}

void KorvaneImSDK::start()
{
    // The telephony adapter calls this on its own thread and then emits the sign-in: set in line
    // with its queued sign-out and sign-in, so that a sign-out still waiting here cannot clear the
    // flag of the sign-in that follows it.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { start(); }, Qt::QueuedConnection);
        return;
    }
    QMutexLocker lock(&mutex);
    message_sdk_run = true;
}

void KorvaneImSDK::stop()
{
    {
        QMutexLocker lock(&mutex);
        message_sdk_run = false;
    }
    emit unRegisterToImServer();
}

bool KorvaneImSDK::withImLib(const std::function<void(Message_lib &)> &call)
{
    QMutexLocker lock(&mutex);
    if (!im_lib)
        return false;
    call(*im_lib);
    return true;
}

int KorvaneImSDK::lookupSecurityLevel(const QString &userID)
{
    SoftPhoneManager *config = SoftPhoneManager::instance();
    const QString renterId = config->value(config->getUserFile(), QStringLiteral("renterId")).toString();
    QString query = QStringLiteral("phone=") + QString::fromLatin1(QUrl::toPercentEncoding(userID));
    if (renterId != QLatin1String("undefined") && !renterId.isEmpty())
        query += QStringLiteral("&renterId=") + QString::fromLatin1(QUrl::toPercentEncoding(renterId));

    QMap<QString, QString> headers;
    QString cookie;
    if (HttpMethod::getCookie(config->getCookieUrl(), cookie))
        headers.insert(QStringLiteral("Cookie"), cookie);

    QJsonObject reply;
    if (!HttpMethod::get(UrlManager::getInstance()->getContactInformation() + QLatin1Char('?') + query, headers,
                         reply, true, QStringLiteral("getPhoneUserInfo:"))) {
        qWarning() << "getPhoneUserInfo: no answer, security level" << kLevelUnknownUser;
        return kLevelUnknownUser;
    }
    if (!reply.contains(QLatin1String("user"))) {
        qWarning() << "getPhoneUserInfo: no user in the answer, security level" << kLevelUnknownUser;
        return kLevelUnknownUser;
    }
    const QJsonObject user = reply.value(QLatin1String("user")).toObject();
    const int level = user.contains(QLatin1String("m_security_level"))
        ? readSecurityLevel(user.value(QLatin1String("m_security_level")))
        : kLevelUnreadable;
    qDebug() << "getPhoneUserInfo: security level" << level;
    return level;
}

void KorvaneImSDK::registerToImServerSlot(QString serverAddr, int port, QString userID, QString userPWD,
                                          QString domain, QString cellphone)
{
    qDebug() << "KorvaneImSDK::registerToImServerSlot" << serverAddr << port << userID << domain;
    const quint64 serial = ++m_signInSerial;
    const int level = lookupSecurityLevel(userID);
    if (serial != m_signInSerial) {
        qDebug() << "KorvaneImSDK: a later sign-in or sign-out came during the user look-up";
        return;
    }
    const std::string deviceId = OSFactory::get_OS_Instance()->getDeviceID().toUtf8().toStdString();
    const std::string deviceName
        = (QSysInfo::prettyProductName() + QLatin1Char(':') + QSysInfo::currentCpuArchitecture()).toUtf8().toStdString();
    {
        QMutexLocker lock(&mutex);
        if (!message_sdk_run) {
            qDebug() << "KorvaneImSDK: registration asked while the IM service is not wanted";
            setState(STATE_DISCONNECT);
            return;
        }
        if (im_lib) {
            qDebug() << "KorvaneImSDK: already registered";
            return;
        }
        m_receiver = new ImLibReceiver(this, ++m_generation);
        im_lib = new Message_lib(m_receiver, m_receiver, deviceId, deviceName);
        im_lib->registerToImServer(serverAddr, port, userID, userPWD, level, domain, cellphone);
        setState(STATE_TRING);
    }
    emit requstLocationSig();
}

void KorvaneImSDK::unRegisterToImServerSlot()
{
    ++m_signInSerial;
    bool releasing = false;
    {
        QMutexLocker lock(&mutex);
        message_sdk_run = false;
        if (im_lib) {
            // The state stays until the object is gone, so the release is listed in the same step that
            // lets go of it: whoever finds no library and waits for the sign-outs waits for this one.
            releaseLibrary(im_lib, m_receiver, m_generation);
            im_lib = nullptr;
            m_receiver = nullptr;
            releasing = true;
        } else {
            setState(STATE_DISCONNECT);
        }
    }
    dropAwaitedSends();
    qDebug() << "KorvaneImSDK::unRegisterToImServerSlot"
             << (releasing ? "releasing the library object" : "not registered");
}

void KorvaneImSDK::releaseLibrary(Message_lib *lib, ImLibReceiver *receiver, quint64 generation)
{
    // The object is freed without the mutex: that joins its network thread and room worker, whose
    // callbacks may be waiting for it.
    std::shared_ptr<QThread> release(QThread::create([this, lib, receiver, generation] {
        lib->unRegisterToImServer();
        delete lib;
        delete receiver;
        QMutexLocker lock(&mutex);
        if (!im_lib) {
            setState(STATE_DISCONNECT);
            qDebug() << "KorvaneImSDK: library object" << generation << "released";
        } else {
            qDebug() << "KorvaneImSDK: library object" << generation << "released after a newer sign-in";
        }
    }));
    release->setObjectName(QStringLiteral("imUnregister"));
    QMutexLocker lock(&s_releaseMutex);
    releases().erase(std::remove_if(releases().begin(), releases().end(),
                                    [](const std::shared_ptr<QThread> &done) { return done->isFinished(); }),
                     releases().end());
    // Started before a waiter can see it: waiting on a thread not yet started answers at once.
    release->start();
    releases().append(release);
}

bool KorvaneImSDK::waitForUnregistrations(int msecs)
{
    // A library thread being joined may itself wait for the main thread (a callback storing what
    // arrived), so the caller goes on serving its events.
    const auto ended = [](int pause) {
        std::vector<std::shared_ptr<QThread>> pending;
        {
            QMutexLocker lock(&s_releaseMutex);
            pending.assign(releases().cbegin(), releases().cend());
        }
        std::vector<std::shared_ptr<QThread>> finished;
        for (const std::shared_ptr<QThread> &release : pending)
            if (release->wait(finished.empty() ? pause : 0))
                finished.push_back(release);
        QMutexLocker lock(&s_releaseMutex);
        for (const std::shared_ptr<QThread> &release : finished)
            releases().removeOne(release);
        return releases().isEmpty();
    };
    if (waitServingEvents(QStringLiteral("imUnregister"), ended, msecs))
        return true;
    QMutexLocker lock(&s_releaseMutex);
    qWarning() << "KorvaneImSDK:" << releases().size() << "sign-outs still freeing their library object";
    return false;
}

void KorvaneImSDK::stopAtExit()
{
    m_historyImports->stop();
    stopWorkers();
    stopUploadWorker();
    // The sign-out runs on the adapter's thread, like every other; that thread may be waiting for
    // this one, which therefore serves events until it has been taken up.
    if (QThread::currentThread() == thread()) {
        unRegisterToImServerSlot();
    } else {
        auto signedOut = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(
            this,
            [this, signedOut] {
                unRegisterToImServerSlot();
                *signedOut = true;
            },
            Qt::QueuedConnection);
        const auto done = [signedOut](int pause) {
            if (!*signedOut)
                QThread::msleep(pause);
            return signedOut->load();
        };
        if (!waitServingEvents(QStringLiteral("KorvaneImSDK sign-out"), done, 5000))
            qWarning() << "KorvaneImSDK: the sign-out at exit was not taken up";
    }
    waitForUnregistrations();
}

void KorvaneImSDK::connected()
{
    quint64 generation = 0;
    {
        QMutexLocker lock(&mutex);
        generation = m_generation;
    }
    connectedFrom(generation);
}

void KorvaneImSDK::disconnected()
{
    quint64 generation = 0;
    {
        QMutexLocker lock(&mutex);
        generation = m_generation;
    }
    disconnectedFrom(generation);
}

void KorvaneImSDK::connectedFrom(quint64 generation)
{
    const QString uuid = readSyncUuid();
    QMutexLocker lock(&mutex);
    if (!isCurrentLocked(generation, "connected"))
        return;
    setState(STATE_READY);
    message_sdk_run = true;
    syncMessageLocked(uuid);
    QMetaObject::invokeMethod(
        this, [this] { sendAgainLeftSending(); }, Qt::QueuedConnection);
}

void KorvaneImSDK::disconnectedFrom(quint64 generation)
{
    QMutexLocker lock(&mutex);
    if (!isCurrentLocked(generation, "disconnected"))
        return;
    setState(STATE_DISCONNECT);
    message_sdk_run = false;
}

bool KorvaneImSDK::isCurrentLocked(quint64 generation, const char *report) const
{
    const bool current = generation == m_generation && im_lib;
    qDebug() << "KorvaneImSDK:" << report << "from library object" << generation
             << (current ? "" : "(released, dropped)");
    return current;
}

void KorvaneImSDK::syncMessageLocked(const QString &uuid)
{
    if (uuid.isEmpty())
        im_lib->startPullMessage(0, 0, 50, QString(""));
    else
        im_lib->startSyncMessage(uuid);
    friendRequestListLocked(QString(""));
}

void KorvaneImSDK::friendRequestListLocked(const QString &data)
{
    if (im_lib)
        askFriendList(*im_lib, data);
}

void KorvaneImSDK::friendRequestList(QString data)
{
    withImLib([&data](Message_lib &lib) { askFriendList(lib, data); });
}

void KorvaneImSDK::sipBuddyStateSlot(QString, int, long) { }

