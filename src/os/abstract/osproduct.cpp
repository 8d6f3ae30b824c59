#include "osproduct.h"

#include "softphonemanager/filemanager.h"
#include "softphonemanager/softphonemanager.h"

#include <QDebug>
#include <QImage>
#include <QNetworkConfigurationManager>
#include <QNetworkInterface>
#include <QSaveFile>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include <mutex>

namespace {
const int kContactPhotoSide = 200;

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
    if (deviceId.isEmpty())
        deviceId = SoftPhoneManager::s_value(QStringLiteral("deviceuuid")).toString();
    if (deviceId.isEmpty()) {
        deviceId = QUuid::createUuid().toString().remove(QLatin1Char('{')).remove(QLatin1Char('}'));
        SoftPhoneManager::s_setValue(QStringLiteral("deviceuuid"), deviceId);
    }
    token = QString::number(hashCode(deviceId));
    deviceName = QSysInfo::machineHostName();
    qDebug() << "token=" << token;
    qDebug() << "device_name:" << deviceName << " name:" << QSysInfo::productType();
}

OSProduct::~OSProduct() = default;

quint64 OSProduct::hashCode(const QString &text)
{
    quint64 h = 0;
    for (const QChar c : text) {
        const ushort unit = c.unicode();
        h = h * 31 + (unit < 256 ? unit : 0);
    }
    return h;
}

void OSProduct::setNetworkCardSource(NetworkCardSource source)
{
    std::lock_guard<std::mutex> lock(s_cardSourceMutex);
    s_cardSource = std::move(source);
}

void OSProduct::initThread(QThread *thread)
{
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

    QImage picture = QImage::fromData(image);
    if (picture.width() > kContactPhotoSide || picture.height() > kContactPhotoSide) {
        picture = picture.height() >= picture.width()
            ? picture.scaledToHeight(kContactPhotoSide, Qt::FastTransformation)
            : picture.scaledToWidth(kContactPhotoSide, Qt::FastTransformation);
    }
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
    getContacts();
}

void OSProduct::messgeRecievedSlot(QString, QString) { }

void OSProduct::dynamicRequestAuidoPermission() { }

void OSProduct::dynamicRequestCameraPermission() { }

void OSProduct::saveServerData(QString, QString) { }

void OSProduct::openCallWaitingSettings() { }

void OSProduct::getContacts() { }

void OSProduct::addContactToBook(const QString &, const QString &) { }

void OSProduct::userRegister(QString, QString, QString) { }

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
        cards = s_cardSource ? s_cardSource() : systemNetworkCards();
    }
    for (const NetworkCard &card : cards) {
        if (card.loopback)
            continue;
        qDebug() << "net:" << card.name << card.hardwareAddress;
        if (card.hardwareAddress.length() > 10)
            return card.hardwareAddress;
    }
    return QString();
}

void OSProduct::refreshLocalPicture(QString) { }

void OSProduct::checkPermission() { }

bool OSProduct::saveImage(const QString &)
{
    return true;
}

bool OSProduct::openLocalFile(const QString &)
{
    return true;
}

void OSProduct::tryReleaseScreenLocker() { }
