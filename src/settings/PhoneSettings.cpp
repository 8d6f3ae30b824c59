/*
 * Keeps the phone's settings on disk and in memory and passes changes on to the SIP layer by
 * signals. The server part reads the default row of the configprofile table, copies its servers
 * into an account record, and hands that record to the enciphered account file, the in-memory
 * cache and the SDK. Imported payloads take the same path, and a published profile name also
 * triggers a save of the server data through the OS layer. A recursive mutex guards the shared
 * records and files, and work on the profile table is handed to the main thread. init must run
 * before the models and the settings file are used.
 */
#include "PhoneSettings.h"

#include "applocker.h"
#include "common/logredact.h"
#include "customized_version/customizedversion.h"
#include "korvanephoneimpl/korvanephonesdk.h"
#include "libchatwire/kvrcrypt.h"
#include "libchatwire/settingsfilecheck.h"
#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"
#include "outsidejson.h"
#include "phoneqapplication.h"
#include "softphonemanager/softphonemanager.h"

#include <QBuffer>
#include <QDataStream>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QSaveFile>
#include <QSettings>
#include <QSqlError>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <iterator>

namespace {
// Servers used when the profile database has no default profile.
const char *const kFallbackImServer = "im.example.invalid";
const char *const kFallbackSipServer = "203.0.113.10";
const char *const kFallbackDomain = "example.invalid";

// QSettings takes the part before the slash as the INI section, so this value is stored as
// "Resolution" under [Video]. Changing a key makes the getters fall back to their defaults on
// existing installations.
const QString kResolutionKey = QStringLiteral("Video/Resolution");
const QString kCameraAngleKey = QStringLiteral("Video/Camera_Angle");
const QString kInputDeviceKey = QStringLiteral("Voice/inputdevice");
const QString kOutputDeviceKey = QStringLiteral("Voice/outputdevice");
const QString kDtmfKey = QStringLiteral("Dtmf/Configuration");

// The editions that bring a default profile of their own (rows of the template database).
const struct
{
    // The name is passed to isCustomizedVersionName; profileId is the row id that
    // applyEditionDefaultProfile compares with the current default.
    const char *edition;
    int profileId;
} kEditionProfiles[] = {{"Grelvane", 18}, {"Tusko", 14}};

// The keys of the two long import payloads, by the profile field each fills.
struct LongPayloadKeys
{
    // The two tables below fill this struct by position, so a field moved or inserted here must be
    // moved in both of them too. The first string of kColumnNamedKeys, "sip_server", lands in
    // assServer because that field comes first.
    const char *assServer;
    const char *appServerBaseUrl;
    const char *imServer;
    const char *pushServer;
    const char *meetServer;
    const char *sipServer;
    const char *domain;
    const char *transport;
    const char *authWithDomain;
    const char *useIMS3GPP;
};
// The column-named payload crosses its keys: "sip_server" is the SIP application server, "ass_server"
// the IM server and "im_server" the application server's base URL.
const LongPayloadKeys kColumnNamedKeys {"sip_server",          "im_server", "ass_server", "push_server",
                                        "meet_server",         "sip_proxy", "sip_domain", "sipTransPort",
                                        "sip_auth_with_doman", "useIMS3GPP"};
// Here the names follow the fields more directly, but the value under "m_http" goes through
// fillTransport, so it is read as UDP, TCP or TLS in either case of letters.
const LongPayloadKeys kMNamedKeys {"m_sip_application_ip",      "m_mes_application_ip",
                                   "m_timely_application_ip",   "m_mes_push_application_ip",
                                   "m_mes_meet_application_ip", "m_sip_agent_ip",
                                   "m_sip_domain_ip",           "m_http",
                                   "m_authentication",          "m_ims_3gpp"};

// One of these at the top level is enough for a payload to count as a bare code;
// addScancodeProfile then decides which address letters must be filled. A new letter has to be
// added here and read there.
const char *const kProfileLetters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};

PhoneSettings *s_instance = nullptr;

// Whether the account file already holds image under key, readable by its owner alone. A profile
// listing saves the same server record again on every call; a synced rewrite of an unchanged file
// costs milliseconds and leaves the same record behind.
bool accountFileHolds(const QString &path, const QByteArray &image, quint64 key)
{
    // One of these bits on the existing file makes the answer false even when the record matches.
    // A file with mode 0644 has the group read bit set, so saveAccConfileToFile writes it again
    // and narrows it to its owner.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QFile file(path);
    if (!file.exists() || (file.permissions() & others) || !file.open(QIODevice::ReadOnly))
        return false;
    KvrCrypt crypt(key);
    // The deciphered record is compared, not the file's bytes, so the answer does not depend on
    // the cipher giving the same output twice. The error check keeps output of a failed decryption
    // from counting as a match.
    const QByteArray plain = crypt.decryptToByteArray(file.readAll());
    return crypt.lastError() == KvrCrypt::ErrorNoError && plain == image;
}

// The media settings file is read by the SIP adapter's thread while the pages write it on the main
// thread; QSettings also writes itself back from a posted event, which must take the lock too.
class LockedSettingsFile : public QSettings
{
public:
    // The mutex is borrowed, not owned, and must outlive this object. It has to be the same one
    // that settingsValue and setSettingsValue lock, or the deferred write would run beside them.
    LockedSettingsFile(const QString &path, QMutex *mutex)
        : QSettings(path, QSettings::IniFormat)
        , m_mutex(mutex)
    {
    }

protected:
    bool event(QEvent *e) override
    {
        // QSettings posts itself an UpdateRequest after a change and syncs with the disk when it
        // arrives. Other events go straight through without waiting for the lock.
        if (e->type() != QEvent::UpdateRequest)
            return QSettings::event(e);
        AppLocker locker(m_mutex);
        return QSettings::event(e);
    }

private:
    QMutex *m_mutex;
};

QString dataFilePath(const char *name)
{
    // Built anew at each call from the application's local data folder, so it needs no member and
    // no lock. The file may not exist; callers deal with that.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1Char('/')
        + QLatin1String(name);
}

QString text(const QJsonObject &object, const char *key)
{
    // A missing key and a value that is not a JSON string both give an empty string. A number is
    // not converted: {"h": 5} reads as "".
    return object.value(QLatin1String(key)).toString();
}

// A host and a port joined by ":", exactly one.
bool isHostAndPort(const QString &item)
{
    // KeepEmptyParts makes each colon count. "sip.example.org:5060" splits into two parts and
    // passes; "sip.example.org" gives one part and "::1:5060" gives four, so both are refused.
    return item.split(QLatin1Char(':'), Qt::KeepEmptyParts).size() == 2;
}

void fillHostAndPort(const QString &item, ServerConfigure &server)
{
    const QStringList parts = item.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    server.serverAddr = parts.value(0);
    server.port = parts.value(1).toInt();
}

// Any other name leaves the transport as it was.
void fillTransport(const QString &name, ServerConfigure &server)
{
    // Compared in upper case, so "tls" and "TLS" select the same transport.
    const QString upper = name.toUpper();
    if (upper == QLatin1String("UDP"))
        server.transport = UDP;
    else if (upper == QLatin1String("TCP"))
        server.transport = TCP;
    else if (upper == QLatin1String("TLS"))
        server.transport = TLS;
}

const char *trueOrFalse(bool value)
{
    return value ? "true" : "false";
}

// The first element of a list may arrive as JSON or as a QML list.
QJsonArray asArray(const QVariant &value)
{
    if (value.userType() == QMetaType::QJsonArray)
        return value.toJsonArray();
    // A variant that cannot be turned into a list gives an empty one, so an unexpected answer from
    // the SIP layer ends up as an empty array.
    return QJsonArray::fromVariantList(value.toList());
}

QJsonObject asObject(const QVariant &value)
{
    if (value.userType() == QMetaType::QJsonObject)
        return value.toJsonObject();
    return QJsonObject::fromVariantMap(value.toMap());
}

QJsonObject parsedObject(const QString &payload)
{
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonDocument document = OutsideJson::parse(payload.toUtf8(), &verdict);
    if (verdict != OutsideJson::Accepted)
        qWarning() << "PhoneSettings: profile payload refused:" << OutsideJson::describe(verdict);
    // A document that is null or has an array at its top level gives an empty object. The three
    // importers turn that down, since it has neither "configList" nor a known letter and isEmpty()
    // holds for it.
    return document.object();
}

// The profile of a long payload; false when one of its server addresses is not host and port.
bool longPayloadProfile(const QJsonObject &payload, const LongPayloadKeys &keys, ProfileConfig &profile)
{
    // All five addresses are checked before the output is touched, so a false return leaves the
    // caller's profile as it was. The base URL is not among them, since it is a URL and may well
    // hold more than one colon.
    for (const char *key : {keys.imServer, keys.assServer, keys.pushServer, keys.sipServer, keys.meetServer}) {
        if (!isHostAndPort(text(payload, key)))
            return false;
    }
    // Starting from a new profile keeps values the caller had in it from mixing with the
    // payload's. The id is then set to -1 because this profile comes from a payload and not from a
    // table row.
    profile = ProfileConfig();
    profile.id = -1;
    fillHostAndPort(text(payload, keys.assServer), profile.assServer);
    profile.appServerBaseUrl = text(payload, keys.appServerBaseUrl);
    fillHostAndPort(text(payload, keys.imServer), profile.imServer);
    fillHostAndPort(text(payload, keys.pushServer), profile.pushServer);
    fillHostAndPort(text(payload, keys.meetServer), profile.meetServer);
    fillHostAndPort(text(payload, keys.sipServer), profile.sipServer);
    // The payload has a single domain, which serves both the SIP and the IM server.
    profile.sipServer.domain = profile.imServer.domain = text(payload, keys.domain);
    fillTransport(text(payload, keys.transport), profile.sipServer);
    // QJsonValue::toBool is true for the JSON value true alone; the text "true" and the number 1
    // both give false, as does a missing key.
    profile.sipServer.authWithDomain = payload.value(QLatin1String(keys.authWithDomain)).toBool();
    profile.sipServer.useIMS3GPP = payload.value(QLatin1String(keys.useIMS3GPP)).toBool();
    profile.imServer.authWithDomain = false;
    return true;
}
} // namespace

PhoneSettings *PhoneSettings::instance()
{
    // Creation is not locked, so the first call has to come before other threads ask for the
    // object. The object belongs to the thread of that first call, and queued signals to it are
    // delivered there.
    if (!s_instance)
        s_instance = new PhoneSettings(nullptr);
    return s_instance;
}

// The mutex is recursive because locked methods call each other: deleteAllProfile holds it while
// deleteProfile takes it, which calls reloadProfileList, which takes it again. A plain mutex would
// block its own thread there. The paths are set here already so that an account save before init
// has a target.
PhoneSettings::PhoneSettings(QObject *parent)
    : QObject(parent)
    , m_settingsMutex(new QMutex(QMutex::Recursive))
    , configDataPath(dataFilePath("config.data"))
    , transferIniPath(dataFilePath("transfer.ini"))
    , configDb(nullptr)
{
    // Lets the enum travel as an argument of queued signals, which need a registered type.
    qRegisterMetaType<PhoneSettings::SETTING_TYPE>("PhoneSettings::SETTING_TYPE");
    setHideWindow(0);
    // Each published profile name thereby saves the server data as well. The slot reads the
    // default profile, so the profile must be in place before the name is published.
    connect(this, &PhoneSettings::defaultProfilenameChanged, this, &PhoneSettings::saveOsServerData);
}

// Runs fn on the main thread and waits for it; true tells the caller that the work is done. False
// means the caller is on the main thread, or there is no application object, and must do the work
// itself. Callers ask this before they lock m_settingsMutex: a thread that held the mutex while
// waiting here would block the main thread as soon as fn wanted it.
bool PhoneSettings::ranOnMainThread(const std::function<void()> &fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    // This test must come before the blocking call below, because a BlockingQueuedConnection to
    // the thread's own event loop would wait for ever.
    if (!app || QThread::currentThread() == app->thread())
        return false;
    if (qobject_cast<PhoneQApplication *>(app))
        PhoneQApplication::runInMainThreadAndWait(fn);
    else
        QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
    return true;
}

void PhoneSettings::init()
{
    // The process-wide configuration exists from here on; the steps below and main rely on it.
    SoftPhoneManager::instance();

    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    profileModel = new SqlQueryModel(nullptr);
    currentEditingModel = new SqlQueryModel(nullptr);
    const QString settingsPath = dir + QStringLiteral("/phonesettings.ini");
    // Asked before the file is opened, since opening and writing it could create it and hide that
    // this is a first start.
    const bool settingsExisted = QFileInfo::exists(settingsPath);
    {
        // Paths and file are swapped under the lock because the SIP adapter's thread reads them
        // through saveAccConfileToFile and settingsValue.
        AppLocker locker(m_settingsMutex);
        settingsFile = new LockedSettingsFile(chatwire::SettingsFileCheck::usablePath(settingsPath), m_settingsMutex);
        configDataPath = dir + QStringLiteral("/config.data");
        transferIniPath = dir + QStringLiteral("/transfer.ini");
    }

    // Every start enciphers the account file again under this device's key. One that cannot be
    // read (another device's key after a network card change, damage) is left as it is: saving what
    // it yields would turn the credentials into garbage for good, and the next sign-in writes a
    // good file over it.
    if (QFileInfo::exists(configDataPath)) {
        AcccConfig stored;
        if (loadAccConfileFromFile(stored))
            saveAccConfileToFile(stored);
        else
            qWarning() << "init: the account file cannot be read on this device; left as it is";
    }

    // -1 stands for "nothing stored". On a first start, or when the key is missing, the mode the
    // SIP manager reports becomes the stored value; a stored mode is kept.
    if (!settingsExisted || settingsValue(kDtmfKey, -1).toInt() == -1)
        setSettingsValue(kDtmfKey, SoftPhoneManager::instance()->getDTMFMode());

    // A new record on purpose: the SDK gets the default servers here and not the credentials read
    // from the account file above. The call also loads the default profile that the name published
    // further down is taken from.
    AcccConfig account;
    getDefaultServerSettings(account);
    KorvanePhoneSDK::instace()->setAccStore(account);

    // The pages list the stored profiles from the start, the sign-in page's choice included; only
    // the query, since a start must keep the account file and its credentials.
    profileModel->setQuery(QStringLiteral("select *  from configprofile"), configDb.getDb());
    emit profileModelChanged();

    publishDefaultProfilename(getDefaultProfileConfig().profile_name);
    applyEditionDefaultProfile(CustomizedVersion::instance());
}

// The first entry whose edition matches decides, and the loop ends there. With edition "Tusko",
// set-up needed and row 3 as the default, row 14 becomes the default; with row 14 already there
// nothing is called, which matters because setProfileDefault also signs the user out.
void PhoneSettings::applyEditionDefaultProfile(CustomizedVersion *edition)
{
    const bool needsSetUp = edition->getNeedAppInit() || edition->getCacheNeedAppInit();
    for (const auto &entry : kEditionProfiles) {
        if (!edition->isCustomizedVersionName(QLatin1String(entry.edition)))
            continue;
        if (!needsSetUp)
            return;
        if (getDefaultProfileConfig().id != entry.profileId)
            setProfileDefault(entry.profileId);
        qDebug() << entry.edition << "edition: default profile" << entry.profileId;
        return;
    }
}

AcccConfig PhoneSettings::getCachedAccConfig() const
{
    // Returns a copy made under the lock, so a reader on another thread gets one whole record and
    // never half of an update.
    AppLocker locker(m_settingsMutex);
    return m_cachedAccConfig;
}

void PhoneSettings::setCachedAccConfig(const AcccConfig &config)
{
    AppLocker locker(m_settingsMutex);
    m_cachedAccConfig = config;
}

ProfileConfig PhoneSettings::getDefaultProfileConfig() const
{
    AppLocker locker(m_settingsMutex);
    return defaultProfileConfig;
}

void PhoneSettings::setDefaultProfileConfig(const ProfileConfig &profile)
{
    {
        AppLocker locker(m_settingsMutex);
        defaultProfileConfig = profile;
        // Counts replacements of the default profile, whoever makes them. getDefaultServerSettings
        // compares the count with the one it noted, to find out whether its own row is still the
        // one in use.
        ++m_defaultProfileSets;
    }
    // Emitted after this method has let go of the lock. A caller such as getDefaultServerSettings
    // may still hold its own level of it, so slots can run with the mutex held.
    emit defaultProfileConfigChanged();
}

void PhoneSettings::getDefaultServerSettings(AcccConfig &account)
{
    if (ranOnMainThread([&] { getDefaultServerSettings(account); }))
        return;
    AppLocker locker(m_settingsMutex);
    // A reload asks for the default profile twice, and a listing reloads, mostly with no profile
    // changed: the row read last serves while the file is as it was then.
    const QString stamp = configDb.changeStamp();
    // An empty stamp means the state of the file is unknown and is never taken as a match, so the
    // table is read again.
    if (!stamp.isEmpty() && stamp == m_readDefaultStamp) {
        fillFromProfile(m_readDefault, account, true);
        // Puts the table's row back if something else replaced the default since. Say the read
        // left both counts at 1 and an import raised m_defaultProfileSets to 2: 1 differs from 2,
        // the row is set again, the count becomes 3 and is noted as 3, so the next call finds them
        // equal and emits no signal.
        if (m_readDefaultSet != m_defaultProfileSets) {
            setDefaultProfileConfig(m_readDefault);
            m_readDefaultSet = m_defaultProfileSets;
        }
        return;
    }
    ProfileConfig profile;
    // Cleared before the read and set again only after it succeeds, so a failed read is not
    // remembered and the next call asks the database once more.
    m_readDefaultStamp.clear();
    if (fillFromDefaultProfile(configDb, account, true, profile)) {
        setDefaultProfileConfig(profile);
        m_readDefault = profile;
        // Must follow setDefaultProfileConfig, which raises the count. Noted earlier, the count
        // would differ at the next call and the profile would be set and announced again for
        // nothing.
        m_readDefaultSet = m_defaultProfileSets;
        m_readDefaultStamp = stamp;
    }
}

bool PhoneSettings::fillFromDefaultProfile(ConfigDatabase &db, AcccConfig &account, bool withTransport,
                                           ProfileConfig &found)
{
    // With no default row the account still gets usable server fields, but the result is false and
    // found stays untouched, so the caller neither replaces the default profile nor remembers the
    // fallback. When several rows come back the first one counts. Without withTransport the
    // account keeps its transport in both cases.
    const QList<ProfileConfig> defaults = db.getConfigProfile(true, false);
    if (defaults.isEmpty()) {
        qCritical() << "ERROR:getDefaultServerSettings failed ";
        account.im.serverAddr = QString::fromLatin1(kFallbackImServer);
        account.im.port = 5222;
        account.im.domain = QString::fromLatin1(kFallbackDomain);
        account.im.authWithDomain = true;
        account.sip.serverAddr = QString::fromLatin1(kFallbackSipServer);
        account.sip.port = 5065;
        account.sip.domain = QString::fromLatin1(kFallbackDomain);
        account.sip.authWithDomain = true;
        account.sip.useIMS3GPP = false;
        if (withTransport)
            account.sip.transport = UDP;
        return false;
    }

    found = defaults.first();
    fillFromProfile(found, account, withTransport);
    return true;
}

// Touches nothing but the server fields. User id, password, idUri, cellPhone and regOption stay as
// they are, which lets loadAccConfileFromFile lay the current servers over stored credentials.
void PhoneSettings::fillFromProfile(const ProfileConfig &profile, AcccConfig &account, bool withTransport)
{
    account.im.serverAddr = profile.imServer.serverAddr;
    account.im.port = profile.imServer.port;
    account.im.domain = profile.imServer.domain;
    account.im.authWithDomain = profile.imServer.authWithDomain;
    account.sip.serverAddr = profile.sipServer.serverAddr;
    account.sip.port = profile.sipServer.port;
    account.sip.domain = profile.sipServer.domain;
    account.sip.authWithDomain = profile.sipServer.authWithDomain;
    account.sip.useIMS3GPP = profile.sipServer.useIMS3GPP;
    if (withTransport)
        account.sip.transport = profile.sipServer.transport;
}

QString PhoneSettings::getWebDavUrl() const
{
    const QUrl url(getDefaultProfileConfig().appServerBaseUrl);
    if (url.host().isEmpty()) {
        qWarning() << "getWebDavUrl: the default profile has no application server";
        return QString();
    }
    const QString scheme = url.scheme();
    const bool secure = scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("davs"), Qt::CaseInsensitive) == 0;
    QUrl server;
    server.setScheme(scheme);
    server.setHost(url.host(QUrl::FullyDecoded));
    server.setPort(url.port(secure ? 443 : 80));
    return server.toString();
}

QString PhoneSettings::getdefaultProfilename() const
{
    return defaultProfilename;
}

// Changes the name silently. publishDefaultProfilename is the way that also tells QML and saves
// the server data.
void PhoneSettings::setdefaultProfilename(const QString &name)
{
    defaultProfilename = name;
}

void PhoneSettings::publishDefaultProfilename(const QString &name)
{
    setdefaultProfilename(name);
    emit defaultProfilenameChanged();
}

void PhoneSettings::saveOsServerData()
{
    OSFactory::get_OS_Instance()->saveServerData(getDefaultProfileConfig().appServerBaseUrl,
                                                 SoftPhoneManager::cookieLoginQuery());
}

void PhoneSettings::openCallWaitingSettings()
{
    OSFactory::get_OS_Instance()->openCallWaitingSettings();
}

QString PhoneSettings::getDeviceID()
{
    return OSFactory::get_OS_Instance()->getDeviceID();
}

// ---- account file -------------------------------------------------------------------------------

QDataStream &operator<<(QDataStream &out, ServerConfigure &server)
{
    // This order is the file format and has to match the reading operator below field by field. A
    // field added or moved on one side alone makes existing account files read wrongly. Port and
    // transport go out as qint32 so their width in the file is fixed.
    out << server.domain << server.authWithDomain << server.idUri << qint32(server.port) << server.serverAddr
        << server.useIMS3GPP << server.userID << server.userPWD << qint32(server.transport);
    return out;
}

QDataStream &operator>>(QDataStream &in, ServerConfigure &server)
{
    qint32 port = 0;
    qint32 transport = 0;
    in >> server.domain >> server.authWithDomain >> server.idUri >> port >> server.serverAddr >> server.useIMS3GPP
        >> server.userID >> server.userPWD >> transport;
    server.port = port;
    server.transport = static_cast<SIP_Transport>(transport);
    return in;
}

QDataStream &operator<<(QDataStream &out, AcccConfig &config)
{
    out << qint32(config.regOption) << config.cellPhone << config.im << config.sip;
    return out;
}

QDataStream &operator>>(QDataStream &in, AcccConfig::REG_OPTION &option)
{
    // regOption is written as a qint32, so it is read as one and then cast; the operator must
    // exist before the one for AcccConfig that uses it.
    qint32 value = 0;
    in >> value;
    option = static_cast<AcccConfig::REG_OPTION>(value);
    return in;
}

QDataStream &operator>>(QDataStream &in, AcccConfig &config)
{
    in >> config.regOption >> config.cellPhone >> config.im >> config.sip;
    return in;
}

// Derived from the device id, so a file written under one id does not decipher under another.
// saveAccConfileToFile computes the same hash itself because it also needs the id for its log
// line.
quint64 PhoneSettings::accountFileKey()
{
    return OSProduct::hashCode(OSFactory::get_OS_Instance()->getDeviceID());
}

// Runs on the SIP adapter's thread too (after a registration): it touches only the file, the
// cipher and the device id. The file holds the SIP password, so only its owner may read it, and
// it is replaced whole so that a failed write never leaves half a record behind.
void PhoneSettings::saveAccConfileToFile(AcccConfig &account)
{
    AppLocker locker(m_settingsMutex);
    QByteArray image;
    {
        QBuffer buffer(&image);
        buffer.open(QIODevice::WriteOnly);
        QDataStream out(&buffer);
        // Fixes the encoding of the strings and must equal the version set in
        // loadAccConfileFromFile. With the library's default, an upgrade of Qt could change the
        // bytes under existing files.
        out.setVersion(QDataStream::Qt_5_6);
        out << account;
    }

    const QString deviceId = OSFactory::get_OS_Instance()->getDeviceID();
    if (accountFileHolds(configDataPath, image, OSProduct::hashCode(deviceId))) {
        qDebug() << "the account file holds this record already; left as it is";
        return;
    }
    QSaveFile file(configDataPath);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "Could not write to file:" << configDataPath << "Error string:" << file.errorString();
        return;
    }
    // Set before the first byte is written, so the temporary file behind QSaveFile is already
    // closed to others while it fills, and it keeps these permissions when it takes the target's
    // name.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    KvrCrypt crypt(OSProduct::hashCode(deviceId));
    const QByteArray enciphered = crypt.encryptToByteArray(image);
    const qint64 written = file.write(enciphered);
    // A short write is not committed at all, as && stops before commit(). The account file on disk
    // then stays the previous one.
    const bool committed = written == enciphered.size() && file.commit();
    if (!committed) {
        file.cancelWriting();
        qDebug() << "Could not write to file:" << configDataPath << "Error string:" << file.errorString();
    }
    qDebug() << "["
             << "saveAccConfileToFile"
             << "]"
             << ": "
             << "Conf_read_pain: " << enciphered.size() << ", device_id: " << LogRedact::mask(deviceId)
             << ", write size: " << (committed ? written : 0);
}

// Takes no lock itself: the push-to-talk service calls it from its own thread, and the overlay
// of the default servers runs on the main thread.
bool PhoneSettings::loadAccConfileFromFile(AcccConfig &account)
{
    // Builds the path itself instead of reading configDataPath, because init changes that member
    // under the mutex and this method holds no lock.
    const QString path = dataFilePath("config.data");
    QFile file(path);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Could not read file:" << path << "Error string:" << file.errorString();
        return false;
    }
    const QByteArray enciphered = file.readAll();
    file.close();
    qDebug() << "conf_read_enc size:" << enciphered.size();

    // A file from another device (or a damaged one) must not pass for an account: taken blindly it
    // would be cached, and saved again for good, with garbage credentials.
    KvrCrypt crypt(accountFileKey());
    const QByteArray plain = crypt.decryptToByteArray(enciphered);
    if (crypt.lastError() != KvrCrypt::ErrorNoError) {
        qWarning() << "loadAccConfileFromFile: the account file does not decipher on this device, error"
                   << crypt.lastError();
        return false;
    }
    // Read into a copy, so every failing return leaves the caller's account as it was. Fields the
    // stream does not carry keep the caller's values.
    AcccConfig read = account;
    QDataStream in(plain);
    in.setVersion(QDataStream::Qt_5_6);
    in >> read;
    if (in.status() != QDataStream::Ok) {
        qWarning() << "loadAccConfileFromFile: the account file is cut short or damaged, plain size" << plain.size();
        return false;
    }

    // The servers stored in the file give way to those of the current default profile, while the
    // credentials from the file remain. Off the main thread this waits for the main thread. It
    // comes before the cache is set, so the cache holds the combined record.
    getDefaultServerSettings(read);
    account = read;
    setCachedAccConfig(account);
    return true;
}

void PhoneSettings::resetAccConfileToFile()
{
    // An absent file counts as done. The cached account and the SDK's copy are not touched.
    AppLocker locker(m_settingsMutex);
    if (QFileInfo::exists(configDataPath) && !QFile::remove(configDataPath))
        qWarning() << "resetAccConfileToFile: could not remove the account file";
}

// ---- server-profile list ------------------------------------------------------------------------

void PhoneSettings::reloadProfileList()
{
    if (ranOnMainThread([this] { reloadProfileList(); }))
        return;
    AppLocker locker(m_settingsMutex);
    if (profileModel)
        queryProfileList();
    else
        qWarning() << "reloadProfileList: called before init";
    emit profileModelChanged();
    qDebug() << (profileModel ? profileModel->rowCount() : 0) << "the number of data in Database";

    // A profile change drops the credentials: the next sign-in registers again.
    AcccConfig account;
    // The new record goes to the file, the cache and the SDK in turn, so the three agree. This
    // happens at each call, even when queryProfileList found nothing changed, so code that has to
    // keep stored credentials must run the query alone, as init does.
    getDefaultServerSettings(account);
    saveAccConfileToFile(account);
    setCachedAccConfig(account);
    KorvanePhoneSDK::instace()->setAccStore(account);
    SoftPhoneManager::instance()->initConfigFile();
    qDebug() << "defaultProfileConfig.profile_name=" << getDefaultProfileConfig().profile_name;
}

// Every settings command and page reloads the list, mostly with nothing changed; running the
// statement again resets the list under the pages each time.
void PhoneSettings::queryProfileList()
{
    // Taken before the statement runs: a commit landing in between then counts as a change next time.
    const QString stamp = configDb.changeStamp();
    if (profileModel == m_listedModel && !stamp.isEmpty() && stamp == m_listedStamp)
        return;
    // Has to come before setQuery, so that the connections already exist when the statement resets
    // the model.
    watchListedModel();
    profileModel->setQuery(QStringLiteral("select *  from configprofile"), configDb.getDb());
    // Needed whatever signals the model sent: the rows are new, so the cached JSON is stale. The
    // stamp is stored after this and not before, because the reset caused by setQuery would wipe
    // it.
    forgetListedState();
    // A statement that failed (the file busy, say) runs again next time.
    if (!profileModel->lastError().isValid())
        m_listedStamp = stamp;
}

void PhoneSettings::forgetListedState()
{
    m_listedStamp.clear();
    m_listedJson = QJsonArray();
}

QJsonArray PhoneSettings::profileListJson()
{
    if (!profileModel)
        return QJsonArray();
    // Without a valid stamp nothing vouches for the rows, so they are converted afresh. With one,
    // the JSON is built at the first call and reused until forgetListedState drops it. An empty
    // array doubles as "not built yet", so an empty table is converted at each call.
    if (m_listedModel != profileModel || m_listedStamp.isEmpty())
        return profileModel->toJson();
    if (m_listedJson.isEmpty())
        m_listedJson = profileModel->toJson();
    return m_listedJson;
}

void PhoneSettings::watchListedModel()
{
    if (profileModel == m_listedModel)
        return;
    // The old model may live on elsewhere; left connected, its changes would clear the state kept
    // for the new one.
    for (const QMetaObject::Connection &connection : m_listedModelWatch)
        disconnect(connection);
    m_listedModelWatch.clear();
    m_listedModel = profileModel;
    forgetListedState();
    // Whoever changes the model from outside, by setting another query for instance, thereby
    // clears the stamp, and the next queryProfileList runs the statement again instead of trusting
    // the old rows.
    const auto forget = [this] { forgetListedState(); };
    SqlQueryModel *model = profileModel;
    m_listedModelWatch = {
        connect(model, &QAbstractItemModel::modelReset, this, forget),
        connect(model, &QAbstractItemModel::rowsInserted, this, forget),
        connect(model, &QAbstractItemModel::rowsRemoved, this, forget),
        connect(model, &QAbstractItemModel::rowsMoved, this, forget),
        connect(model, &QAbstractItemModel::dataChanged, this, forget),
        connect(model, &QAbstractItemModel::layoutChanged, this, forget),
        connect(model, &QAbstractItemModel::columnsInserted, this, forget),
        connect(model, &QAbstractItemModel::columnsRemoved, this, forget),
        connect(model, &QObject::destroyed, this,
                [this] {
                    // Without this a new model created at the same address would pass for the
                    // watched one, and its signals would never be connected.
                    m_listedModel = nullptr;
                    forgetListedState();
                }),
    };
}

void PhoneSettings::addNewProfile(const QString &profileName)
{
    if (ranOnMainThread([&] { addNewProfile(profileName); }))
        return;
    AppLocker locker(m_settingsMutex);
    // The copy is made from the default profile held in memory.
    configDb.addProfileCopy(getDefaultProfileConfig(), profileName);
    reloadProfileList();
}

void PhoneSettings::deleteProfile(int id)
{
    if (ranOnMainThread([&] { deleteProfile(id); }))
        return;
    AppLocker locker(m_settingsMutex);
    // The list is reloaded only if the statement succeeded; a failed delete leaves the list, the
    // account file and its credentials alone.
    if (configDb.execSql(QStringLiteral("DELETE FROM configprofile WHERE id = ? "), {id}))
        reloadProfileList();
}

// The walks take their ids from the table, which may hold more rows than the model has fetched.
void PhoneSettings::deleteSameProfile(const QString &profileName)
{
    if (ranOnMainThread([&] { deleteSameProfile(profileName); }))
        return;
    AppLocker locker(m_settingsMutex);
    reloadProfileList();
    // The ids are gathered first and the rows deleted afterwards, as each deleteProfile changes
    // the table and reloads the list. Names must match exactly, including case.
    QList<int> ids;
    for (const ProfileConfig &profile : configDb.getConfigProfile(false, false)) {
        if (profile.profile_name == profileName)
            ids.append(profile.id);
    }
    for (int id : ids) {
        qDebug() << "deleteing [" << profileName << "]id:" << id;
        deleteProfile(id);
    }
    reloadProfileList();
}

void PhoneSettings::deleteAllProfile()
{
    if (ranOnMainThread([this] { deleteAllProfile(); }))
        return;
    AppLocker locker(m_settingsMutex);
    reloadProfileList();
    QList<int> ids;
    for (const ProfileConfig &profile : configDb.getConfigProfile(false, false))
        ids.append(profile.id);
    for (int id : ids) {
        qDebug() << "deleteing [AllProfile]id:" << id;
        deleteProfile(id);
    }
    reloadProfileList();
}

void PhoneSettings::setProfileDefault(int id)
{
    if (ranOnMainThread([&] { setProfileDefault(id); }))
        return;
    AppLocker locker(m_settingsMutex);
    qDebug() << "id=" << id;
    // The id of the default in memory is handed over as the one to replace, so this must run
    // before the reload. The reload then reads the new default into memory, and only after that is
    // its name published, since saveOsServerData takes the base URL from the profile in memory.
    configDb.setDefaultConfigProfileTo(getDefaultProfileConfig().id, id);
    reloadProfileList();
    for (const ProfileConfig &profile : configDb.getConfigProfile(false, false)) {
        if (profile.isDefault)
            publishDefaultProfilename(profile.profile_name);
    }
    // Other servers: the user signs in again against them.
    emit SoftPhoneManager::instance()->loginOutSignal();
    qDebug() << "1111";
}

void PhoneSettings::changeCurrentEditingModel(int id)
{
    if (ranOnMainThread([&] { changeCurrentEditingModel(id); }))
        return;
    const QString sql = QStringLiteral("select * from configprofile where id = %1 ").arg(id);
    qDebug() << "sql=" << sql;
    if (!currentEditingModel) {
        qWarning() << "changeCurrentEditingModel: called before init";
        return;
    }
    // Replaces the rows of the same model object, so pages bound to it keep their model. An id
    // that is not in the table leaves it without rows.
    currentEditingModel->setQuery(sql, configDb.getDb());
    emit currentEditingModelChanged();
}

void PhoneSettings::saveCurrentEditingData(int id, const QString &field_name, const QString &field_value, bool isString)
{
    if (ranOnMainThread([&] { saveCurrentEditingData(id, field_name, field_value, isString); }))
        return;
    qDebug() << id << field_name << LogRedact::value(field_name, field_value) << trueOrFalse(isString) << "改变数据";
    if (!isString)
        qDebug() << "write anoter";
    if (!configDb.updateProfileField(id, field_name, field_value, isString))
        return;
    reloadProfileList();
    changeCurrentEditingModel(id);
    // Must come last: reloadProfileList above has just written an account file again. With the
    // file gone, loadAccConfileFromFile returns false until another save; the cached record stays.
    resetAccConfileToFile();
}

// ---- profile import -----------------------------------------------------------------------------

void PhoneSettings::useImportedProfile(const ProfileConfig &profile, const QString &publishedName)
{
    // A new record, so credentials do not carry over from the previous servers. Saving it replaces
    // the account file as well, and loading that file later finds no user or password in it.
    AcccConfig account;
    account.im.serverAddr = profile.imServer.serverAddr;
    account.im.port = profile.imServer.port;
    account.im.domain = profile.imServer.domain;
    account.im.authWithDomain = false;
    account.sip.serverAddr = profile.sipServer.serverAddr;
    account.sip.port = profile.sipServer.port;
    account.sip.domain = profile.sipServer.domain;
    account.sip.authWithDomain = profile.sipServer.authWithDomain;
    account.sip.useIMS3GPP = profile.sipServer.useIMS3GPP;
    account.sip.transport = profile.sipServer.transport;
    saveAccConfileToFile(account);
    setCachedAccConfig(account);
    KorvanePhoneSDK::instace()->setAccStore(account);
    // The profile goes in before the name is published, because the signal makes saveOsServerData
    // read the base URL from it at once.
    setDefaultProfileConfig(profile);
    publishDefaultProfilename(publishedName);
}

// The long payloads carry no name: the published name is the built profile's empty one.
bool PhoneSettings::useLongPayloadProfile(const char *who, const ProfileConfig &profile)
{
    qDebug() << "[" << who << "]"
             << ": "
             << "标准版设置服务器地址完成,ass server: " << profile.assServer.serverAddr;
    useImportedProfile(profile, profile.profile_name);
    return true;
}

bool PhoneSettings::addScancodeProfile(const QString &value)
{
    // The lambda may capture this local and the argument by reference, since ranOnMainThread
    // returns only after the lambda has finished.
    bool stored = false;
    if (ranOnMainThread([&] { stored = addScancodeProfile(value); }))
        return stored;
    qDebug() << "[PhoneSettings::addScancodeProfile]: addScancodeProfile: get valve" << value;
    AppLocker locker(m_settingsMutex);

    // The profile QR code carries its letters at the top level, other codes wrap them in "configList".
    const QJsonObject payload = parsedObject(value);
    QJsonObject letters;
    if (payload.contains(QLatin1String("configList"))) {
        letters = payload.value(QLatin1String("configList")).toObject();
    } else {
        // One known letter is enough here. A payload such as {"a": "Office"} gets past this point
        // and is turned down by the address check below, which tells the user what is missing; one
        // without a known letter is refused without a signal.
        const bool bare = std::any_of(std::begin(kProfileLetters), std::end(kProfileLetters),
                                      [&payload](const char *key) { return payload.contains(QLatin1String(key)); });
        if (!bare)
            return false;
        letters = payload;
    }

    const QString name = text(letters, "a");
    qDebug() << "!!!addScancodeProfile的json_obj服务器名字" << name;
    qDebug() << "addScancodeProfile的json:" << value;
    // The flags are expected as text: {"j": "1"} switches the option on, while {"j": 1} reads as
    // an empty string and leaves it off. The same holds for "i".
    const bool ims = text(letters, "j") == QLatin1String("1");
    const bool authWithDomain = text(letters, "i") == QLatin1String("1");
    qDebug() << text(letters, "g") << text(letters, "h") << text(letters, "c") << trueOrFalse(ims) << text(letters, "i")
             << trueOrFalse(authWithDomain) << "网络传输方式";

    // Stops at the first address that is not host and port and reports its letter. If "d" and "b"
    // are fine and "e" is "push.example.org" without a port, the signal carries "e". Nothing has
    // been deleted or stored by then, so a refused code leaves the profiles unchanged.
    for (const char *key : {"d", "b", "e", "f", "l"}) {
        if (!isHostAndPort(text(letters, key))) {
            emit remindersigna(QString::fromLatin1(key));
            return false;
        }
    }

    // Removes rows of the same name, so scanning a code twice does not pile up duplicates and the
    // search by name below finds the new row. It must stay behind the address check.
    deleteSameProfile(name);

    ProfileConfig profile;
    profile.id = -1;
    profile.profile_name = name;
    fillHostAndPort(text(letters, "b"), profile.assServer);
    profile.appServerBaseUrl = text(letters, "c");
    fillHostAndPort(text(letters, "d"), profile.imServer);
    fillHostAndPort(text(letters, "e"), profile.pushServer);
    fillHostAndPort(text(letters, "f"), profile.sipServer);
    profile.sipServer.domain = profile.imServer.domain = text(letters, "g");
    fillTransport(text(letters, "h"), profile.sipServer);
    profile.sipServer.authWithDomain = authWithDomain;
    profile.sipServer.useIMS3GPP = ims;
    profile.directsip = text(letters, "k").toInt();
    fillHostAndPort(text(letters, "l"), profile.meetServer);
    profile.imServer.authWithDomain = false;
    qDebug() << profile.pushServer.serverAddr << profile.pushServer.port << "消息推送地址";
    qDebug() << profile.meetServer.serverAddr << profile.meetServer.port << "会议推送地址";

    // The database call gets a copy, so whatever it does to its argument, profile still carries
    // the scanned values when it is used below.
    ProfileConfig row = profile;
    configDb.saveOrUpdateConfigProfile(row);
    reloadProfileList();
    // The new row's id is not known here, so the row is looked up by name. setProfileDefault then
    // reloads the list and asks for a sign-out; useImportedProfile runs after it, so the scanned
    // values are the last to reach the account file and the SDK.
    for (const ProfileConfig &stored : configDb.getConfigProfile(false, false)) {
        if (stored.profile_name == name)
            setProfileDefault(stored.id);
    }
    useImportedProfile(profile, name);
    return true;
}

// Puts the servers of a column-named payload into use without adding a row to the profile table.
// An empty payload or a malformed address returns false before anything is changed.
bool PhoneSettings::setDefaultConfig(const QString &value)
{
    bool used = false;
    if (ranOnMainThread([&] { used = setDefaultConfig(value); }))
        return used;
    qDebug() << "测试" << value;
    const QJsonObject payload = parsedObject(value);
    if (payload.isEmpty()) {
        qDebug() << "为空";
        return false;
    }
    qDebug() << text(payload, "im_server");
    qDebug() << text(payload, "sip_domain") << text(payload, "sipTransPort") << text(payload, "im_server");
    ProfileConfig profile;
    if (!longPayloadProfile(payload, kColumnNamedKeys, profile))
        return false;
    return useLongPayloadProfile("setDefaultConfig", profile);
}

// Chosen by argument type: with a QString it imports a payload, with a ProfileConfig the overload
// merely replaces the profile in memory. It works like setDefaultConfig but reads the other set of
// keys.
bool PhoneSettings::setDefaultProfileConfig(const QString &value)
{
    bool used = false;
    if (ranOnMainThread([&] { used = setDefaultProfileConfig(value); }))
        return used;
    const QJsonObject payload = parsedObject(value);
    if (payload.isEmpty())
        return false;
    ProfileConfig profile;
    if (!longPayloadProfile(payload, kMNamedKeys, profile))
        return false;
    return useLongPayloadProfile("setDefaultProfileConfig", profile);
}

// ---- media and dialling settings ----------------------------------------------------------------

QVariant PhoneSettings::settingsValue(const QString &key, const QVariant &defaultValue)
{
    AppLocker locker(m_settingsMutex);
    // Before init there is no file yet, and the caller's default is the answer.
    return settingsFile ? settingsFile->value(key, defaultValue) : defaultValue;
}

void PhoneSettings::setSettingsValue(const QString &key, const QVariant &value)
{
    AppLocker locker(m_settingsMutex);
    if (settingsFile)
        settingsFile->setValue(key, value);
    else
        qWarning() << "PhoneSettings: no settings file yet," << key << "not stored";
}

QJsonArray PhoneSettings::getSoundDevices()
{
    // Asked again at every read until the SIP layer answers.
    if (soundDevices.isEmpty())
        emit phoneSettingsSignal(GET_SND_DEVICES_REQ, QVariant(QStringLiteral("")));
    return soundDevices;
}

void PhoneSettings::setSoundDevices(const QJsonArray &list)
{
    // An unchanged list ends here, so the current devices are not evaluated again. Otherwise an
    // active entry with inputs becomes the input device and one with outputs the output device:
    // inputCount 1 and outputCount 2 make it both. With several active entries the last one wins.
    if (list == soundDevices)
        return;
    soundDevices = list;
    emit soundDevicesChanged();
    for (const QJsonValue &value : list) {
        const QJsonObject device = value.toObject();
        if (!device.value(QLatin1String("active")).toBool())
            continue;
        if (device.value(QLatin1String("inputCount")).toInt() > 0)
            setCurrentInputDevice(device);
        if (device.value(QLatin1String("outputCount")).toInt() > 0)
            setCurrentOutputDevice(device);
    }
}

// The camera, codec and window lists are asked for once, until an answer clears the request.
QJsonArray PhoneSettings::listAskedOnce(const QJsonArray &list, bool &requested, const std::function<void()> &ask)
{
    // The flag keeps a page that reads the property repeatedly from sending a request each time.
    // After an empty answer the list is still empty and the flag is cleared, so the next read asks
    // again.
    if (list.isEmpty() && !requested) {
        ask();
        requested = true;
    }
    return list;
}

// An answer is announced even when it brings the list already held.
void PhoneSettings::storeAnsweredList(QJsonArray &member, const QJsonArray &list, void (PhoneSettings::*changed)())
{
    if (list != member)
        member = list;
    emit(this->*changed)();
}

QJsonArray PhoneSettings::getCameraDevices()
{
    return listAskedOnce(cameraDevices, cameraRequested,
                         [this] { emit cameraDevicesSignal(QVariant(QStringLiteral(""))); });
}

void PhoneSettings::setCameraDevices(const QJsonArray &list)
{
    storeAnsweredList(cameraDevices, list, &PhoneSettings::cameraDevicesChanged);
}

QJsonArray PhoneSettings::getCodecInfomation()
{
    return listAskedOnce(codecInfomation, codecRequested, [this] { emit getCodecInfomationSignal(); });
}

void PhoneSettings::setCodecInfomation(const QJsonArray &list)
{
    storeAnsweredList(codecInfomation, list, &PhoneSettings::codecInfomationChanged);
}

QJsonArray PhoneSettings::getWindowDevices()
{
    return listAskedOnce(windowDevices, windowRequested,
                         [this] { emit windowsSettingSignal(QVariant(QStringLiteral(""))); });
}

void PhoneSettings::setWindowDevices(const QJsonArray &list)
{
    storeAnsweredList(windowDevices, list, &PhoneSettings::getWindowDevicesChanged);
}

void PhoneSettings::setCurrentInputDevice(const QJsonObject &device)
{
    // Without this check each new device list would announce the same device once more and have
    // its bindings evaluated again.
    if (device == currentInputDevice)
        return;
    currentInputDevice = device;
    emit currentInputDeviceChanged();
}

void PhoneSettings::setCurrentOutputDevice(const QJsonObject &device)
{
    if (device == currentOutputDevice)
        return;
    currentOutputDevice = device;
    emit currentOutputDeviceChanged();
}

void PhoneSettings::setCurrentCodecInfo(const QJsonObject &codec)
{
    if (codec == currentCodecInfo)
        return;
    currentCodecInfo = codec;
    emit currentCodecInfoChanged();
}

void PhoneSettings::phoneSettingResponseSlot(uint type, QVariant result)
{
    qDebug() << "phoneSettingResponseSlot:" << result;
    // A device change takes two rounds: the answer to a set request triggers a request for the
    // list, and the answer to that one updates the list and the current devices. Other types are
    // ignored.
    switch (type) {
    case SET_SND_INPUT_RES:
    case SET_SND_OUTPUT_RES:
        // Another device is active now: the list tells which.
        emit phoneSettingsSignal(GET_SND_DEVICES_REQ, QVariant(QStringLiteral("")));
        break;
    case GET_SND_DEVICES_RES:
        setSoundDevices(asArray(result));
        break;
    default:
        break;
    }
}

void PhoneSettings::phoneCameraSettingResponseSlot(QVariant result)
{
    // The list is stored before the flag is cleared. Storing announces the change, and a page
    // reading the list directly from that signal would otherwise send a new request when the
    // answer was empty, which could go round in a loop. The codec and window slots keep the same
    // order.
    setCameraDevices(asArray(result));
    cameraRequested = false;
}

void PhoneSettings::phoneCodecsChangeSlot(QVariant result)
{
    setCodecInfomation(asArray(result));
    codecRequested = false;
}

void PhoneSettings::phoneWindowSeetingResponseSlot(QVariant result)
{
    setWindowDevices(asArray(result));
    windowRequested = false;
}

void PhoneSettings::currentCodecInfoChangeSlot(QVariant result)
{
    setCurrentCodecInfo(asObject(result));
}

uint PhoneSettings::getVideoResolution()
{
    return settingsValue(kResolutionKey, 2).toUInt();
}

void PhoneSettings::setVideoResolution(uint value)
{
    // Stored first, so a receiver of the signal that reads the setting back gets the new value.
    // The camera angle and sound device setters do the same.
    setSettingsValue(kResolutionKey, value);
    emit phoneSettingsSignal(SET_VIDEO_RESLOUTING, value);
}

int PhoneSettings::getDtmfConfiguration()
{
    // The 0 counts only while no file is open or the key is missing; init stores a mode when it
    // finds none.
    return int(settingsValue(kDtmfKey, 0).toUInt());
}

void PhoneSettings::setDtmfConfiguration(int value)
{
    // The mode travels with each digit; the SIP layer keeps none.
    setSettingsValue(kDtmfKey, value);
}

uint PhoneSettings::getCameraAngle()
{
    return settingsValue(kCameraAngleKey, 0).toUInt();
}

void PhoneSettings::setCameraAngle(uint value)
{
    setSettingsValue(kCameraAngleKey, value);
    emit phoneSettingsSignal(SET_CAMERA_ANGLE, value);
}

void PhoneSettings::setSoundInputDevice(int device_id)
{
    setSettingsValue(kInputDeviceKey, device_id);
    emit phoneSettingsSignal(SET_SND_INPUT_REQ, device_id);
}

void PhoneSettings::setSoundOutputDevice(int device_id)
{
    setSettingsValue(kOutputDeviceKey, device_id);
    emit phoneSettingsSignal(SET_SND_OUTPUT_REQ, device_id);
}

int PhoneSettings::getSoundInputDevice()
{
    // -1 means that no input device has been chosen; the output getter uses -2 for the same case,
    // so the two are not interchangeable.
    return settingsValue(kInputDeviceKey, -1).toInt();
}

int PhoneSettings::getSoundOutputDevice()
{
    return settingsValue(kOutputDeviceKey, -2).toInt();
}

void PhoneSettings::setCodecPriority(const QString &codecId, int pr)
{
    // Nothing is stored here; the priority is only passed on to whoever is connected.
    emit setCodecPrioritySignal(codecId, pr);
}

// ---- forwarding and auto-answer files -----------------------------------------------------------

void PhoneSettings::saveTranferCallSettings(QByteArray &reply)
{
    AppLocker locker(m_settingsMutex);
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonDocument document = OutsideJson::parse(reply, &verdict);
    // The reply must be a non-empty array, and only its first element is used. The checks up to
    // the opening of the file all return before it is touched, so a refused reply leaves the
    // stored forwarding settings alone.
    if (!document.isArray() || document.array().isEmpty()) {
        qWarning() << "saveTranferCallSettings: no forwarding list in the reply:" << OutsideJson::describe(verdict);
        return;
    }
    const QJsonObject settings = document.array().first().toObject();
    if (settings.contains(QLatin1String("error")) || !settings.contains(QLatin1String("tranfercall"))) {
        qWarning() << "saveTranferCallSettings: the server refused or sent no forwarding entries";
        return;
    }
    const int tranferto = settings.value(QLatin1String("tranferto")).toInt(0);
    const QString sipuid = text(settings, "sipuid");
    const QJsonValue entries = settings.value(QLatin1String("tranfercall"));
    if (!entries.isArray())
        return;

    // Written back when it goes out of scope; groups the reply does not name keep their values.
    QSettings file(chatwire::SettingsFileCheck::usablePath(transferIniPath), QSettings::IniFormat);
    file.setValue(QStringLiteral("tranferto"), tranferto);
    file.setValue(QStringLiteral("sipuid"), sipuid);
    for (const QJsonValue &value : entries.toArray()) {
        // Ends the loop, not just this entry: the entries before it are stored, those after it are
        // not.
        if (!value.isObject())
            break;
        const QJsonObject entry = value.toObject();
        // The entry's type picks the group. {"type": 2, "id": 7, "phonenum": "100", "active": 1}
        // becomes id=7, phonenum=100 and active=1 under [Detail_2]. A missing type counts as 0,
        // and two entries of one type leave the later one's values.
        const QString group = QStringLiteral("Detail_%1/").arg(entry.value(QLatin1String("type")).toInt());
        file.setValue(group + QStringLiteral("id"), entry.value(QLatin1String("id")).toInt());
        file.setValue(group + QStringLiteral("phonenum"), text(entry, "phonenum"));
        file.setValue(group + QStringLiteral("active"), entry.value(QLatin1String("active")).toInt());
    }
}

TransferInfo PhoneSettings::getTranferCallSettings()
{
    const QSettings file(chatwire::SettingsFileCheck::usablePath(dataFilePath("transfer.ini")), QSettings::IniFormat);
    TransferInfo info;
    info.tranferto = file.value(QStringLiteral("tranferto")).toBool();
    info.sipuid = file.value(QStringLiteral("sipuid")).toString();
    // Reads groups Detail_0 to Detail_3, which are the types 0 to 3 that saveTranferCallSettings
    // writes. A number is taken over only if its entry is active; otherwise phonenum[n] stays
    // empty, even though the file still holds the number.
    for (int n = 0; n < 4; ++n) {
        const QString group = QStringLiteral("Detail_%1/").arg(n);
        if (file.value(group + QStringLiteral("active")).toBool())
            info.phonenum[n] = file.value(group + QStringLiteral("phonenum")).toString();
    }
    return info;
}

QJsonArray PhoneSettings::getAutoAnserCalls()
{
    // The file is read at first use and the list then served from memory. While the list is empty,
    // each call tries the file again; a missing file simply gives an empty list.
    if (autoAnserCalls.isEmpty()) {
        QFile file(dataFilePath("autoanswercalls.json"));
        if (file.open(QIODevice::ReadOnly))
            autoAnserCalls = OutsideJson::parse(file.readAll()).array();
    }
    return autoAnserCalls;
}

void PhoneSettings::setAutoAnserCalls(const QJsonArray &list)
{
    if (list == autoAnserCalls)
        return;
    QSaveFile file(dataFilePath("autoanswercalls.json"));
    // QSaveFile replaces the old file only in commit(), so a failed write leaves the previous list
    // on disk. The new list still takes effect in memory and is announced, and lasts until the
    // program ends.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(list).toJson()) < 0 || !file.commit())
        qWarning() << "setAutoAnserCalls: cannot write" << file.fileName() << file.errorString();
    autoAnserCalls = list;
    emit autoAnserCallsChanged();
}
