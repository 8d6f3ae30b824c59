/*
 * Derives a device token from a network card, keeps one MQTT client for presence, and answers the
 * other platform calls with defaults. Opening starts in initPushClient(), which configures the
 * client and begins connecting; the client then reports to connectStatus(), which leads to
 * doRegisterToRecievPush(), where topics are subscribed, "online" is announced and the queue is
 * drained. pushLifeMutex is taken before pushMutex, not the other way round, and neither is
 * recursive, so a function that locks pushMutex is called only after its caller has let it go.
 */
#include "osproduct.h"

#include "common/logredact.h"
#include "customized_version/customizedversion.h"
#include "libchatwire/boundedimageloader.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/softphonemanager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QNetworkConfigurationManager>
#include <QNetworkInterface>
#include <QSaveFile>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include <mutex>

namespace {
// Limit in pixels for either side of a stored photo; smaller pictures keep their size.
const int kContactPhotoSide = 200;

const char kPresenceTopic[] = "Clients/linux";
const char kBroadcastTopic[] = "App/broadcating/";
// Appended to the device token to form the subscription; the # takes in every level below.
const char kForceLogoutTopic[] = "/ForceLogout/#";
const char kOfflineReadyTopic[] = "phone-pushebride/tmp-ready/";
const char kAppStateTopic[] = "phone-pushebride/appstate/";
// Stands for the user's address where none is known yet; notifyQueuedMsgs() replaces it in queued
// messages.
const char kUidPlaceholder[] = "#UID#";
const int kPushKeepAliveSeconds = 60;

// The broker's CA as the IM connection takes it ("IM_BROKER_CA_FILE" of the installation, a
// relative name read beside that file); empty: plain MQTT.
QString brokerCaFile()
{
    const QString caFile = CustomizedVersion::installSetting(QStringLiteral("IM_BROKER_CA_FILE")).toString().trimmed();
    if (caFile.isEmpty())
        return QString();
    // With the settings file in /opt/app, "certs/ca.pem" becomes /opt/app/certs/ca.pem, while an
    // absolute name comes back unchanged.
    return QDir(QFileInfo(CustomizedVersion::installConfigPath()).absolutePath()).absoluteFilePath(caFile);
}

// Topics a local caller may publish on: the call-back requests, one concrete topic each.
bool publishableTopic(const QString &topic)
{
    // "CALLBACKME/1001" passes; "CALLBACKME/+" does not, because + and # are MQTT wildcards.
    return topic.startsWith(QLatin1String("CALLBACKME/")) && !topic.contains(QLatin1Char('+'))
        && !topic.contains(QLatin1Char('#'));
}

// Guards s_cardSource, which one thread may replace while another reads the cards.
std::mutex s_cardSourceMutex;
OSProduct::NetworkCardSource s_cardSource;

QList<OSProduct::NetworkCard> systemNetworkCards()
{
    QList<OSProduct::NetworkCard> cards;
    for (const QNetworkInterface &card : QNetworkInterface::allInterfaces())
        cards.append(
            {card.humanReadableName(), card.hardwareAddress(), card.flags().testFlag(QNetworkInterface::IsLoopBack)});
    return cards;
}
} // namespace

OSProduct::OSProduct(QObject *parent)
    : QObject(parent)
    , packageName(QStringLiteral("com.korvane.fonedesk2"))
{
    // The card's address wins on every start; only a machine without one keeps a made-up id.
    QString deviceId = getMacAddress();
    // The stored id is looked up before a new one is made, so that a machine without a usable card
    // keeps its token from one start to the next.
    if (deviceId.isEmpty())
        deviceId = SoftPhoneManager::s_value(QStringLiteral("deviceuuid")).toString();
    if (deviceId.isEmpty()) {
        // QUuid writes its text in braces; without them 36 characters remain.
        deviceId = QUuid::createUuid().toString().remove(QLatin1Char('{')).remove(QLatin1Char('}'));
        SoftPhoneManager::s_setValue(QStringLiteral("deviceuuid"), deviceId);
    }
    // The token is the hash in decimal, at most 20 digits, so other code gets an identity that
    // does not show the card address itself.
    token = QString::number(hashCode(deviceId));
    deviceName = QSysInfo::machineHostName();
    // The device id keys the account file that holds the SIP password: neither it, the token made
    // from it nor the card address it comes from reaches the log.
    qDebug().noquote() << "token=" << LogRedact::mask(token);
    qDebug() << "device_name:" << deviceName << " name:" << QSysInfo::productType();
}

OSProduct::~OSProduct()
{
    // Overrides of a derived product are already gone at this point, so the qualified name spells
    // out which version runs. It ends the network thread before the members it reports to are
    // destroyed.
    OSProduct::unInitPushClient();
}

// Multiplies by 31 and adds each UTF-16 unit, wrapping modulo 2^64: "AB" gives 65 * 31 + 66 =
// 2081. Units of 256 and above count as 0 but still shift the sum. Stored keys and the token
// depend on the exact result, so the arithmetic must not change.
quint64 OSProduct::hashCode(const QString &text)
{
    quint64 h = 0;
    for (const QChar c : text) {
        const ushort unit = c.unicode();
        h = h * 31 + (unit < 256 ? unit : 0);
    }
    return h;
}

// Affects later calls of getMacAddress() only: a product that already exists keeps the token its
// constructor made.
void OSProduct::setNetworkCardSource(NetworkCardSource source)
{
    std::lock_guard<std::mutex> lock(s_cardSourceMutex);
    s_cardSource = std::move(source);
}

void OSProduct::initThread(QThread *thread)
{
    // Queued delivery runs the slot on the thread this object lives on, whichever thread emits, so
    // the object has to be moved to the worker for the read to happen there.
    connect(thread, &QThread::started, this, &OSProduct::readContacts, Qt::QueuedConnection);
    connect(this, &OSProduct::startGetContactsSignal, this, &OSProduct::readContacts, Qt::QueuedConnection);
}

QString OSProduct::coverImagetoFile(CONTACT_STRUCT &contact, QByteArray &image)
{
    if (image.isEmpty())
        return QString();
    // The name comes from an address book; it must stay one plain file name inside the folder.
    const QString name = contact.phones.isEmpty() ? contact.name : contact.phones.first();
    if (!FileManager::isSafeFileBaseName(name)) {
        qWarning() << "coverImagetoFile: the contact's name cannot name a file:" << name;
        return QString();
    }
    QString folder;
    FileManager::getInstance()->getUserPath(folder, QStringLiteral("contact_images"));
    const QString path = QStringLiteral("%1/%2.jpg").arg(folder, name);

    // Data that cannot be decoded leaves a null picture of size 0, which skips the scaling and is
    // caught by isNull() below.
    QImage picture = BoundedImageLoader::fromData(image, QStringLiteral("the address-book photo of ") + name);
    if (picture.width() > kContactPhotoSide || picture.height() > kContactPhotoSide) {
        // The longer side is set to 200 and the other follows in proportion: 400 x 300 becomes 200
        // x 150, and 300 x 400 becomes 150 x 200.
        picture = picture.height() >= picture.width()
            ? picture.scaledToHeight(kContactPhotoSide, Qt::FastTransformation)
            : picture.scaledToWidth(kContactPhotoSide, Qt::FastTransformation);
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // save leaves an earlier photo of this contact intact.
    QSaveFile file(path);
    if (picture.isNull() || folder.isEmpty() || !file.open(QIODevice::WriteOnly) || !picture.save(&file, "JPG")
        || !file.commit()) {
        qWarning() << "Save Image Error:" << path;
        return QString();
    }
    return path;
}

void OSProduct::readContacts()
{
    // Virtual, so a product with an address book has its own reader run here.
    getContacts();
}

// ---- presence on the push channel ----------------------------------------------------------------

bool OSProduct::registerToRecievPush(QString address)
{
    // Copied out under the lock, because doRegisterToRecievPush() takes pushMutex itself and would
    // deadlock if called inside this block.
    bool connected = false;
    {
        QMutexLocker lock(&pushMutex);
        uid = address;
        connected = pushConnected;
    }
    if (connected)
        doRegisterToRecievPush();
    return true;
}

void OSProduct::initPushClient(const QString &userID, const QString &domain, const QString &userPWD)
{
    QMutexLocker life(&pushLifeMutex);
    const QString caFile = brokerCaFile();
    PushClient *client = nullptr;
    {
        QMutexLocker lock(&pushMutex);
        // "1001" with domain "pbx" becomes "1001@pbx"; a name that already has an @ is kept whole.
        // This comes before the test for a client, so a repeated call still updates the address.
        uid = userID.contains(QLatin1Char('@')) ? userID : userID + QLatin1Char('@') + domain;
        if (pushClient)
            return;
        // Hashes the token's decimal text once more. The id stays the same as long as the token
        // does, and an MQTT broker closes an older connection that uses the same client id.
        QByteArray clientId = QByteArray::number(hashCode(token));
        client = new PushClient(clientId.data());
        client->setEventRecv(this);
        QString topic;
        QString will;
        // MQTT hands the will over while connecting, so it must be set before start_connect(). uid
        // is already filled in, so the will names the user.
        formatStateMessage(QStringLiteral("offline"), topic, will, QString());
        QByteArray willPayload = will.toUtf8();
        client->will_set(topic.toUtf8().constData(), willPayload.data(), 2, true);
        // On failure pushClient is still null: publishMeaage() goes on queueing and a later call
        // can try again.
        if (!caFile.isEmpty() && client->tls_set(QFile::encodeName(caFile).constData()) != 0) {
            qWarning() << "initPushClient: the broker's CA file cannot be used:" << caFile << "- not connecting";
            delete client;
            return;
        }
        // A broker with a CA of its own checks who connects, as it does for the IM session: the
        // same account and password.
        if (!caFile.isEmpty())
            client->username_pw_set(uid.toUtf8().constData(), userPWD.toUtf8().constData());
        // Stored only once fully configured, so no other thread can publish through a
        // half-prepared client.
        pushClient = client;
    }
    // pushLifeMutex keeps the client alive; reports that come meanwhile wait for pushMutex only.
    SoftPhoneManager *config = SoftPhoneManager::instance();
    const QString server = config->getPushServerAddress();
    const int port = config->getPushServerPort();
    qDebug() << "registerToRecievPush....imServer:" << server << port;
    client->start_connect(server.toUtf8().constData(), port, kPushKeepAliveSeconds);
}

void OSProduct::unInitPushClient()
{
    // Waits for an initPushClient() still busy connecting, so the client is not deleted under it.
    QMutexLocker life(&pushLifeMutex);
    releasePushClient(true);
}

// Callers hold pushLifeMutex. The queue is left alone, so messages still waiting go out with the
// next client.
void OSProduct::releasePushClient(bool offline)
{
    PushClient *client = nullptr;
    {
        QMutexLocker lock(&pushMutex);
        if (!pushClient)
            return;
        client = pushClient;
        // Cleared under the lock, so that publishers and late reports find no client from here on,
        // while the local pointer keeps it for the delete below.
        pushClient = nullptr;
        pushRegistered = false;
        pushConnected = false;
        pushLinkUp = false;
        if (offline) {
            QString topic;
            QString message;
            formatStateMessage(QStringLiteral("offline"), topic, message, QString());
            // After an orderly disconnect the broker discards the will, so "offline" has to be
            // published explicitly.
            client->publish(topic.toUtf8().constData(), message.toUtf8().constData(), 0, true);
        }
        client->start_disconnect();
    }
    // Joins the network thread, which may be waiting for pushMutex in connectStatus().
    delete client;
}

void OSProduct::connectStatus(bool connected)
{
    qDebug().noquote() << "OSProduct::connectStatus[" << (connected ? "true" : "false") << "]";
    // Decided under the lock but acted on after it, since the registration locks pushMutex again.
    bool registerNow = false;
    {
        QMutexLocker lock(&pushMutex);
        // A report of a client that is being released changes nothing.
        if (!pushClient)
            return;
        // Follows the link up and down, whereas pushConnected, once set, stays until the client is
        // released; doRegisterToRecievPush() therefore tests this one.
        pushLinkUp = connected;
        if (connected) {
            pushConnected = true;
            registerNow = !uid.isEmpty();
        } else {
            // The client reconnects by itself; its next report registers again.
            pushRegistered = false;
        }
    }
    if (registerNow)
        doRegisterToRecievPush();
}

bool OSProduct::doRegisterToRecievPush()
{
    QMutexLocker lock(&pushMutex);
    // The main thread and the network thread can both arrive here for the same connection; whoever
    // gets the lock first registers and the other leaves with false.
    if (!pushClient || !pushLinkUp || pushRegistered)
        return false;
    // Reset when the link drops, so the next connection subscribes and announces again.
    pushRegistered = true;
    QByteArray broadcasts(kBroadcastTopic);
    qDebug() << "subscribe" << broadcasts;
    pushClient->subscribe(broadcasts.data());
    QByteArray forceLogout = token.toUtf8() + kForceLogoutTopic;
    qDebug() << "subscribe" << forceLogout;
    pushClient->subscribe(forceLogout.data());

    QString topic;
    QString message;
    formatStateMessage(QStringLiteral("online"), topic, message, QString());
    pushClient->publish(topic.toUtf8().constData(), message.toUtf8().constData(), 0, false);
    notifyQueuedMsgs();
    return true;
}

bool OSProduct::notifyQueuedMsgs()
{
    // Each message leaves the queue before it is sent, so none is sent twice by a later
    // registration.
    while (pushClient && pushConnected && !queuedMessages.isEmpty()) {
        const PushMessage queued = queuedMessages.takeFirst();
        // The address is filled in at sending time because it may have been unknown when the
        // message was queued.
        const QString message = QString(queued.message).replace(QLatin1String(kUidPlaceholder), uid);
        pushClient->publish(queued.topic.toUtf8().constData(), message.toUtf8().constData(), 0, false);
    }
    return true;
}

void OSProduct::publishMeaage(QString topic, QString message)
{
    if (!publishableTopic(topic)) {
        qWarning() << "publishMeaage: refused, not a call-back topic:" << topic;
        return;
    }
    // Testing for a client and queueing happen under one lock, so a message cannot slip into the
    // queue between the opening of a client and its first drain unnoticed.
    QMutexLocker lock(&pushMutex);
    if (pushClient)
        pushClient->publish(topic.toUtf8().constData(), message.toUtf8().constData(), 0, false);
    else
        queuedMessages.append({topic, message});
}

bool OSProduct::notifyreadyTogetOffilineCall(QString first, QString second)
{
    return publishNotice(kOfflineReadyTopic, first, second);
}

bool OSProduct::reportAppState(QString first, QString second)
{
    return publishNotice(kAppStateTopic, first, second);
}

// Unlike publishMeaage(), a notice is not queued without a client: it is dropped and false tells
// the caller. "a" and "b" are sent as "a:b".
bool OSProduct::publishNotice(const char *topic, const QString &first, const QString &second)
{
    QMutexLocker lock(&pushMutex);
    if (!pushClient)
        return false;
    const QByteArray text = (first + QLatin1Char(':') + second).toUtf8();
    pushClient->publish(topic, text.constData(), 0, false);
    return true;
}

// The parameter token hides the member of that name, hence this->token for the device's own. An
// empty device token or uid is written as a marker text, so both keys carry a value.
bool OSProduct::formatStateMessage(QString appActive, QString &topic, QString &message, QString token)
{
    QJsonObject state {
        {QStringLiteral("app_active"), appActive},
        {QStringLiteral("device_name"), deviceName},
        {QStringLiteral("manufacturer"), manufacturer},
        {QStringLiteral("package_name"), packageName},
        {QStringLiteral("sandbox"), false},
        {QStringLiteral("token"), this->token.isEmpty() ? QStringLiteral("emptytoken") : this->token},
        {QStringLiteral("uid"), uid.isEmpty() ? QString::fromLatin1(kUidPlaceholder) : uid},
    };
    // The argument goes before the stored third-party token; with both empty the key is left out
    // altogether.
    const QString otherToken = !token.isEmpty() ? token : third_party_token;
    if (!otherToken.isEmpty())
        state.insert(QStringLiteral("third_party_token"), otherToken);
    message = QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Indented));
    // A topic the caller has filled in is kept.
    if (topic.isEmpty())
        topic = QString::fromLatin1(kPresenceTopic);
    return true;
}

// Only logs; acting here as well would handle a message twice.
void OSProduct::messgeRecieved(char *topic, char *payload)
{
    qDebug().noquote() << "messgeRecieved[" << QString::fromUtf8(topic) << "]:" << QString::fromUtf8(payload);
}

void OSProduct::messgeRecievedMore(int mid, char *topic, void *payload, int len, int qos, bool retain)
{
    Q_UNUSED(mid)
    Q_UNUSED(qos)
    const QString topicText = QString::fromUtf8(topic);
    // The payload is taken with its length, as it need not end in a zero byte.
    if (topicText.startsWith(QLatin1String("App/broadcating"))) {
        // An announcement kept by the broker is still news to a device that just came online.
        emit broadcatIncommingSignal(QString::fromUtf8(static_cast<const char *>(payload), len));
    } else if (topicText.contains(QLatin1String("ForceLogout"))) {
        // The subscription outlives the connection: a kept order would log the user out at every
        // connection.
        if (retain) {
            qWarning() << "messgeRecieved: retained log-out order ignored:" << topicText;
            return;
        }
        // The arrival alone is the order; its payload is not read. The signal is emitted on the
        // network thread.
        emit SoftPhoneManager::instance()->loginOutSignal();
    }
}

void OSProduct::messgeRecievedSlot(QString, QString) { }

void OSProduct::dynamicRequestAuidoPermission() { }

void OSProduct::dynamicRequestCameraPermission() { }

void OSProduct::saveServerData(QString, QString) { }

void OSProduct::openCallWaitingSettings() { }

// Does nothing and emits no getContactsSignal(), so a read request ends here unless a product
// overrides it.
void OSProduct::getContacts() { }

void OSProduct::addContactToBook(const QString &, const QString &) { }

void OSProduct::userRegister(QString, QString, QString) { }

// Granted at once, for every kind, without asking.
bool OSProduct::requestPermision(OSProduct::Permession)
{
    return true;
}

bool OSProduct::sendBroadcast(QString)
{
    return true;
}

void OSProduct::tryShowMainUi() { }

void OSProduct::quitAppToBacground() { }

bool OSProduct::isBackgroundMod()
{
    return false;
}

QString OSProduct::getImComgingCallAddress()
{
    return QString();
}

QString OSProduct::getGetManufacturer()
{
    return QStringLiteral("UNKNOWN");
}

int OSProduct::getStatusBarHeight()
{
    return 20;
}

void OSProduct::changeNotifyCount(int) { }

void OSProduct::setAndroidNativeLightStatusBar(bool) { }

QJsonObject OSProduct::getCurrentWifi()
{
    // Only logged: no caller on this platform needs more than an empty answer.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QNetworkConfigurationManager manager;
    for (const QNetworkConfiguration &config : manager.allConfigurations()) {
        qDebug() << "active network:" << config.name();
        if (config.bearerType() == QNetworkConfiguration::BearerWLAN
            && config.state().testFlag(QNetworkConfiguration::Active))
            qDebug() << "active network:" << config.name();
    }
    QT_WARNING_POP
    return QJsonObject();
}

QString OSProduct::getExtraPushData(QString)
{
    return QStringLiteral("UNKNOWN");
}

QString OSProduct::getGetHardwareType()
{
    return QStringLiteral("UNKNOWN");
}

// Gives the hashed token, not the card address or the stored id.
QString OSProduct::getDeviceID()
{
    return token;
}

void OSProduct::setUISensitive(bool sensitive)
{
    qDebug().noquote() << "setUISensitive..." << (sensitive ? "true" : "false");
}

QString OSProduct::getMacAddress()
{
    QList<NetworkCard> cards;
    {
        std::lock_guard<std::mutex> lock(s_cardSourceMutex);
        // The source runs with the mutex held, so it must not call setNetworkCardSource(), which
        // would deadlock.
        cards = s_cardSource ? s_cardSource() : systemNetworkCards();
    }
    // The first fitting card in list order wins, so the token depends on that order.
    for (const NetworkCard &card : cards) {
        if (card.loopback)
            continue;
        qDebug().noquote() << "net:" << card.name << LogRedact::mask(card.hardwareAddress);
        // A full address such as "AA:BB:CC:DD:EE:FF" has 17 characters; cards with an empty or
        // short one are passed over.
        if (card.hardwareAddress.length() > 10)
            return card.hardwareAddress;
    }
    return QString();
}

void OSProduct::refreshLocalPicture(QString) { }

void OSProduct::checkPermission() { }

// The path goes unused here and the answer is fixed, as in openLocalFile().
bool OSProduct::saveImage(const QString &)
{
    return true;
}

bool OSProduct::openLocalFile(const QString &)
{
    return true;
}

void OSProduct::tryReleaseScreenLocker() { }
