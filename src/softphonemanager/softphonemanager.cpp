/*
 * Holds what the pages and worker threads ask of the program: the user file, the feature switches,
 * the server addresses and the values of the session. s_settingsMutex guards the user file's
 * settings object and its writer, while m_sharedMutex guards session values such as the phone
 * number and the position. The constructor opens the user file, then takes the addresses from the
 * default server profile, which in turn loads the feature file to compose the cookie URL. Four
 * keys of the user file are stored enciphered, so they have to be read and written through s_value
 * and s_setValue. Slow work stays out of the locks where it can: the user file is copied under the
 * lock and written after it, and the renters look-up runs on its own worker thread.
 */
#include "softphonemanager.h"

#include "app/appstate.h"
#include "common/kvraes.h"
#include "common/kvrencrypt.h"
#include "common/logredact.h"
#include "common/threadcallback.h"
#include "common/workerthread.h"
#include "contact/contactmanager.h"
#include "customized_version/customizedversion.h"
#include "instant_message/abstractimsdk.h"
#include "instant_message/abstractimsdkfactory.h"
#include "libchatwire/settingsfilecheck.h"
#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"
#include "outsidejson.h"
#include "phoneqapplication.h"
#include "quick/dynamicwindow.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/urlmanager.h"
#include "softphonemanager/userfilewriter.h"
#include "tv/httpmethod.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QMetaEnum>
#include <QSaveFile>
#include <QSettings>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

// Kept equal to m_phone: setPhone writes both under m_sharedMutex.
QString softPhone_Login_Phone;

QSettings *SoftPhoneManager::settings = nullptr;
SoftPhoneManager *SoftPhoneManager::m_instance = nullptr;

const char *const SoftPhoneManager::kAppVersion = "2.3.5";
const char *const SoftPhoneManager::kSvnRevision = "6760";
const char *const SoftPhoneManager::kBuiltInCookieLn = "Qw7RtYp2Lk9ZxVb4Nm6HsDf3Gj8KcE5a";
const char *const SoftPhoneManager::kBuiltInCookiePw
    = "Hb4TnW8qLs2VmX6cRk9PzJ3dFg7YwN5eAt1UhQ8oBi6ZlC2vSx4MrK7jDy9GpE3f";

namespace {
// Every thread that touches the user file goes through this lock: QSettings is not thread-safe.
QMutex s_settingsMutex;

const QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// A folder also needs the execute bit, or its owner could not enter it.
const QFileDevice::Permissions kOwnerFolder = kOwnerFile | QFileDevice::ExeOwner;
// Counted in UTF-8 bytes, not characters: 21 Chinese characters of three bytes make 63 and fit, 22
// make 66 and are refused by s_setValue.
const int kMaxCipherValueBytes = 64;

// Set while the program runs; guarded by s_settingsMutex.
UserFileWriter *s_userFileWriter = nullptr;

// QSettings also flushes itself from a posted event; that flush must take the lock as well, and is
// the writer's when there is one: the file's sync would hold the settings object's thread.
class LockedSettings : public QSettings
{
public:
    using QSettings::QSettings;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::UpdateRequest)
            return QSettings::event(e);
        QMutexLocker lock(&s_settingsMutex);
        if (s_userFileWriter) {
            // Called with s_settingsMutex held, here and in storeLocked. The mutex is not
            // recursive, so requestWrite may only note the request; calling saveUserFile from
            // inside it would wait for itself.
            s_userFileWriter->requestWrite();
            return true;
        }
        return QSettings::event(e);
    }
};

QString cipherText(const QString &plain)
{
    return QString::fromStdString(KvrEncrypt::VarLenEncrypt(plain.toUtf8().toStdString(), kMaxCipherValueBytes));
}

// Deciphering uses the same function as cipherText, with -1 in place of the length. The result is
// read as a C string, so it ends at the first NUL byte.
QString plainText(const QString &stored)
{
    return QString::fromUtf8(KvrEncrypt::VarLenEncrypt(stored.toUtf8().toStdString(), -1).c_str());
}

// The form of a value that may go into the log. The enciphered keys are masked even though
// s_setValue and storeLocked pass their stored form; the other keys are left to LogRedact's own
// rules.
QString shownValue(const QString &key, const QVariant &value)
{
    return SoftPhoneManager::isEncipheredKey(key) ? LogRedact::mask(value.toString()) : LogRedact::value(key, value);
}

// Every server endpoint comes from the default server profile of the telephony settings.
ProfileConfig defaultProfile()
{
    return PhoneSettings::instance()->getDefaultProfileConfig();
}
} // namespace

SoftPhoneManager *SoftPhoneManager::instance()
{
    // Two threads may both find no instance here. Their create calls then run one after the other
    // on the main thread, and the test inside create makes the second one do nothing.
    if (!m_instance) {
        auto create = [] {
            if (!m_instance)
                m_instance = new SoftPhoneManager(nullptr);
        };
        // Created on the main thread, whoever asks first.
        QCoreApplication *app = QCoreApplication::instance();
        if (qobject_cast<PhoneQApplication *>(app))
            PhoneQApplication::runInMainThreadAndWait(create);
        else if (!app || QThread::currentThread() == app->thread())
            create();
        else
            QMetaObject::invokeMethod(app, create, Qt::BlockingQueuedConnection);
    }
    return m_instance;
}

SoftPhoneManager::SoftPhoneManager(QObject *parent)
    : QObject(parent)
    , m_sendMailAddress(QStringLiteral("http://127.0.0.1:8011/"))
    , m_whiteBoardAddress(QStringLiteral("http://127.0.0.1:5001/boards/"))
{
    // The order counts. initConfigFile sets the default address, and that already loads the
    // feature file through refreshCookieUrl, so the last call of this constructor normally finds
    // the configuration in place and returns at once.
    init_settings();
    initConfigFile();
    m_sipAccount.clear();
    m_sipPasswd.clear();
    loadGolbalConfig();
}

SoftPhoneManager::~SoftPhoneManager() = default;

// ---- user file ----------------------------------------------------------------------------------

void SoftPhoneManager::init_settings()
{
    QMutexLocker lock(&s_settingsMutex);
    initSettingsLocked();
}

// The caller holds s_settingsMutex. Whoever needs the user file calls this first; the first call
// opens it and later ones return at once, so the settings object stays the same for the whole run.
void SoftPhoneManager::initSettingsLocked()
{
    if (settings)
        return;
    const QString path = FileManager::getInstance()->getAppStandardPath();
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    if (!QFile::setPermissions(folder, kOwnerFolder))
        qWarning() << "Cannot make the data folder owner-only:" << folder;
    settings = new LockedSettings(chatwire::SettingsFileCheck::usablePath(path), QSettings::IniFormat);

    // Set while the file is being opened, before s_value or s_setValue can encipher or decipher
    // anything. A different key later on would leave the values already stored unreadable.
    const QString key = CustomizedVersion::installSetting(QStringLiteral("VALUE_CIPHER_KEY")).toString();
    if (!key.isEmpty() && !KvrAES::setFixedKey(key.toUtf8().toStdString()))
        qWarning() << "VALUE_CIPHER_KEY of installConfig.ini is not 16 bytes long; the built-in key applies";
}

// Decides both how a value is written and how it is read back. A key added here would have its
// existing plain values sent to the decipher step, since only "wexnoPWD" has a path in s_value for
// text stored in plain.
bool SoftPhoneManager::isEncipheredKey(const QString &key)
{
    return key == QLatin1String("phone") || key == QLatin1String("pwd") || key == QLatin1String("wexno")
        || key == QLatin1String("wexnoPWD");
}

// The caller holds s_settingsMutex and has opened the settings. The value is stored as given, so
// for an enciphered key it must already be cipher text.
void SoftPhoneManager::storeLocked(const QString &key, const QVariant &value)
{
    const QString path = settings->fileName();
    if (!QFile::exists(path)) {
        // Created owner-only before the first write; later rewrites keep the permissions.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.close();
        QFile::setPermissions(path, kOwnerFile);
    }
    settings->setValue(key, value);
    const QVariant readBack = settings->value(key);
    if (readBack != value) {
        qDebug() << "ERROR:Value not setted for key:" << key << " org=" << shownValue(key, value)
                 << " reslut=" << shownValue(key, readBack);
    }
    // Readers take the value from memory at once; only the write to disk may wait.
    if (s_userFileWriter) {
        s_userFileWriter->requestWrite();
        return;
    }
    // Without a writer each store goes to disk before it returns. The permissions are looked at
    // afterwards because the sync may have put a new file in place.
    settings->sync();
    if (QFile::permissions(path) != kOwnerFile)
        QFile::setPermissions(path, kOwnerFile);
}

// Null brings back the direct write of storeLocked. The writer is used only under this lock, so
// once this returns no store is still inside the previous one.
void SoftPhoneManager::setUserFileWriter(UserFileWriter *writer)
{
    QMutexLocker lock(&s_settingsMutex);
    s_userFileWriter = writer;
}

// Writes the whole user file from a copy of the values taken under the lock, so that stores and
// reads need not wait for the disk. Two runs at a time would share the same ".saving" file, so
// calls must not overlap.
void SoftPhoneManager::saveUserFile()
{
    QString path;
    QList<QPair<QString, QVariant>> values;
    {
        QMutexLocker lock(&s_settingsMutex);
        if (!settings)
            return;
        path = settings->fileName();
        for (const QString &key : settings->allKeys())
            values.append({key, settings->value(key)});
    }
    // Written whole beside the file, owner-only from the start, then put in its place: a reader of
    // the file finds the old contents or the new, never a part.
    const QString saving = path + QStringLiteral(".saving");
    // What an interrupted save left behind is removed, so that the file is created anew and its
    // old contents and permissions play no part.
    QFile::remove(saving);
    {
        QFile created(saving);
        if (!created.open(QIODevice::WriteOnly)) {
            qWarning() << "The user file cannot be written:" << saving << created.errorString();
            return;
        }
    }
    // Set while the file is still empty, before any value is in it.
    QFile::setPermissions(saving, kOwnerFile);
    QSettings::Status status = QSettings::NoError;
    {
        QSettings written(saving, QSettings::IniFormat);
        written.clear();
        for (const auto &value : qAsConst(values))
            written.setValue(value.first, value.second);
        written.sync();
        // Taken after the sync and before the object goes away, as it is the only sign that the
        // write failed.
        status = written.status();
    }
    // std::rename replaces an existing target in one step, whereas QFile::rename refuses when the
    // target exists. On failure the user file keeps its old contents, and the new values remain in
    // memory for a later save.
    if (status != QSettings::NoError
        || std::rename(QFile::encodeName(saving).constData(), QFile::encodeName(path).constData()) != 0) {
        qWarning() << "The user file was not written:" << path << "status" << status;
        QFile::remove(saving);
    }
}

// Stores one value, enciphering it first when the key asks for that. A text that is too long is
// refused as a whole, since a shortened password or number would be stored without anyone
// noticing.
void SoftPhoneManager::s_setValue(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&s_settingsMutex);
    initSettingsLocked();
    QVariant stored = value;
    if (isEncipheredKey(key)) {
        const QString plain = value.toString();
        if (plain.toUtf8().size() > kMaxCipherValueBytes) {
            qWarning() << "Value for key:" << key << "is longer than" << kMaxCipherValueBytes
                       << "bytes and cannot be stored; the old value stays";
            return;
        }
        stored = cipherText(plain);
    }
    qDebug() << "Set value for key:" << key << " value:" << shownValue(key, stored);
    storeLocked(key, stored);
}

// The default applies to plain keys only: an enciphered key without a stored value gives an empty
// text whatever default was passed.
QVariant SoftPhoneManager::s_value(const QString &key, const QVariant &defaultValue)
{
    QMutexLocker lock(&s_settingsMutex);
    initSettingsLocked();
    if (!isEncipheredKey(key))
        return settings->value(key, defaultValue);

    const QString stored = settings->value(key).toString();
    if (stored.isEmpty())
        return QString();
    // The marker tells cipher text from plain text. The rewrite goes through storeLocked because
    // s_setValue would lock the same mutex again and hang. A text above the size limit is handed
    // out too but stays in the file as it is.
    if (key == QLatin1String("wexnoPWD") && !KvrEncrypt::hasMarker(stored.toStdString())) {
        // Earlier versions kept this password in plain: hand it out and store it enciphered from now on.
        if (stored.toUtf8().size() <= kMaxCipherValueBytes)
            storeLocked(key, cipherText(stored));
        return stored;
    }
    return plainText(stored);
}

// The first argument is ignored, here and in value(): whatever is passed, the one user file is
// used.
void SoftPhoneManager::setValue(const QString &, const QString &key, const QVariant &value)
{
    s_setValue(key, value);
}

QVariant SoftPhoneManager::value(const QString &, const QString &key, const QVariant &defaultValue)
{
    return s_value(key, defaultValue);
}

// Gives the text exactly as stored, which is the enciphered form once s_setValue has written it.
// The plain text comes from s_value.
QString SoftPhoneManager::getStoredSipNo()
{
    QMutexLocker lock(&s_settingsMutex);
    initSettingsLocked();
    return settings->value(QStringLiteral("wexno")).toString();
}

QString SoftPhoneManager::getUserFile()
{
    return FileManager::getInstance()->getAppStandardPath();
}

int SoftPhoneManager::getkeybordHeight()
{
    // Without a user file the answer is 0 and no settings are opened. A missing key also ends as 0
    // through toInt; getDoNotDisturb answers false in the same two cases.
    if (!QFile::exists(getUserFile()))
        return 0;
    return s_value(QStringLiteral("keybordHeight")).toInt();
}

bool SoftPhoneManager::getDoNotDisturb()
{
    if (!QFile::exists(getUserFile()))
        return false;
    return s_value(QStringLiteral("doNotDisturb")).toBool();
}

// ---- feature file -------------------------------------------------------------------------------

QString SoftPhoneManager::cookieLoginQuery()
{
    // The service account may be replaced per installation; the query shape is what the server expects.
    const QString ln
        = CustomizedVersion::installSetting(QStringLiteral("COOKIE_LN"), QLatin1String(kBuiltInCookieLn)).toString();
    const QString pw
        = CustomizedVersion::installSetting(QStringLiteral("COOKIE_PW"), QLatin1String(kBuiltInCookiePw)).toString();
    // Both parts are percent-encoded so that a replaced account cannot break the query: "a&b"
    // becomes "a%26b" and stays one value.
    return QStringLiteral("ln=") + QString::fromLatin1(QUrl::toPercentEncoding(ln)) + QStringLiteral("&pw=")
        + QString::fromLatin1(QUrl::toPercentEncoding(pw));
}

// Whatever query the configured address has is dropped: "login.do?x=1" becomes "login.do?"
// followed by the ln and pw of cookieLoginQuery.
QString SoftPhoneManager::composeCookieUrl(const QString &configured) const
{
    return configured.section(QLatin1Char('?'), 0, 0) + QLatin1Char('?') + cookieLoginQuery();
}

// Loads the built-in feature file once and returns the cached copy afterwards. A file that cannot
// be opened leaves the switches off, while one that is not a valid JSON object stops the program.
QJsonObject SoftPhoneManager::loadGolbalConfig()
{
    if (!m_globalConfig.isEmpty())
        return m_globalConfig;

    qDebug() << "loadGlobalConfig";
    QJsonObject config;
    QFile file(QStringLiteral(":/js/config.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Cannot open config.json";
    } else {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            qFatal("Parse config error");
        config = doc.object();
    }
    // Inserted even when the file could not be read, so the cached object is never empty after a
    // load and the emptiness tests here and in ensureGlobalConfig mean "not loaded yet". The value
    // is the one at load time; directSIP() asks the profile anew.
    config.insert(QStringLiteral("SIP_DIRECT"), directSIP());
    if (config.contains(QStringLiteral("COOKIE_URL")))
        config.insert(QStringLiteral("COOKIE_URL"),
                      composeCookieUrl(config.value(QStringLiteral("COOKIE_URL")).toString()));
    // Must be cached before refreshCookieUrl runs. That method calls ensureGlobalConfig, which
    // would start the load again, without end, while the cache is empty.
    m_globalConfig = config;
    refreshCookieUrl();

    // A switch counts as on only when the file holds a JSON true. A missing entry, a number 1 or
    // the text "true" gives false.
    m_withMeeting = config.value(QStringLiteral("MDL_CONFERENCE")).toBool(false);
    m_withPtt = config.value(QStringLiteral("MDL_PTT")).toBool(false);
    m_callRecordBindMsg = config.value(QStringLiteral("CALL_RECORD_BIND_MSG")).toBool(false);
    m_noLogInPage = config.value(QStringLiteral("NO_LOGINPAGE")).toBool(false);
    m_webViewFullScreen = config.value(QStringLiteral("WEBVIEW_FULL_SCREEN")).toBool(false);
    m_showGuidPage = config.value(QStringLiteral("SHOW_GUID_PAGE")).toBool(false);

    // The text contains the composed COOKIE_URL with its login, hence the masking, with "ln" named
    // in addition.
    const QString shown = QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact));
    qDebug().noquote() << "configJson:" << LogRedact::text(shown, {QStringLiteral("ln")});
    return m_globalConfig;
}

void SoftPhoneManager::ensureGlobalConfig()
{
    if (m_globalConfig.isEmpty())
        loadGolbalConfig();
}

QString SoftPhoneManager::getAppName()
{
    ensureGlobalConfig();
    return m_globalConfig.value(QStringLiteral("APP_MAIN_NAME")).toString();
}

bool SoftPhoneManager::showNoticeCenter()
{
    ensureGlobalConfig();
    return m_globalConfig.value(QStringLiteral("NOTICE_CENTER")).toBool(false);
}

bool SoftPhoneManager::isTvBox()
{
    ensureGlobalConfig();
    return m_globalConfig.value(QStringLiteral("TV_COMMON")).toBool(false);
}

bool SoftPhoneManager::isWeskVersion()
{
    ensureGlobalConfig();
    return m_globalConfig.value(QStringLiteral("WESK_VERSION")).toBool(false);
}

bool SoftPhoneManager::isImsCentrexVersion()
{
    ensureGlobalConfig();
    return m_globalConfig.value(QStringLiteral("WT_IMS_CONTREX_VERSION")).toBool(false);
}

int SoftPhoneManager::getDTMFMode()
{
    ensureGlobalConfig();
    return m_globalConfig.value(QStringLiteral("DTMF_MODE")).toInt(0);
}

QString SoftPhoneManager::getCookieUrl()
{
    return sharedValue(m_cookieUrl);
}

// Joins the default address and the configured path with a single slash: "base/" and "/login.do"
// give "base/login.do". The result depends on both, so setDefaultAddress and loadGolbalConfig each
// call this after a change.
void SoftPhoneManager::refreshCookieUrl()
{
    ensureGlobalConfig();
    QString value = m_globalConfig.value(QStringLiteral("COOKIE_URL")).toString();
    QString address = getDefaultAddress();
    if (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    if (value.startsWith(QLatin1Char('/')))
        value.remove(0, 1);
    setSharedValue(m_cookieUrl, QStringLiteral("%1/%2").arg(address, value));
}

QString SoftPhoneManager::getUpdateUrl()
{
    ensureGlobalConfig();
    // Joined as they are, unlike the cookie URL, so exactly one of the two parts has to bring the
    // slash between them.
    return defaultProfile().appServerBaseUrl + m_globalConfig.value(QStringLiteral("VERSION_UPDATE_URL")).toString();
}

// ---- server endpoints ---------------------------------------------------------------------------

bool SoftPhoneManager::initConfigFile()
{
    // Reloads and caches the default profile; the account record itself is not kept here.
    AcccConfig account;
    PhoneSettings::instance()->getDefaultServerSettings(account);
    const ProfileConfig profile = defaultProfile();
    setDefaultAddress(profile.appServerBaseUrl);
    qDebug() << "ProfileName:" << profile.profile_name << " - " << profile.appServerBaseUrl;
    const QString push = profile.pushServer.serverAddr;
    // The part before the first colon: "push-host:5222" gives "push-host". Without a colon the
    // whole text is taken, and an empty address stays empty.
    const QString live = push.split(QLatin1Char(':'), Qt::KeepEmptyParts).value(0);
    {
        QMutexLocker lock(&m_sharedMutex);
        m_liveAddress = live;
    }
    qDebug() << "LiveAddress:" << live;
    emit getLiveAddressChanged();
    return true;
}

// The address has to end in a slash, because the paths are appended to it unchanged.
void SoftPhoneManager::setDefaultAddress(const QString &address)
{
    {
        QMutexLocker lock(&m_sharedMutex);
        m_defaultAddress = address;
        m_searchFriend = address + QStringLiteral("mobile/friend.do");
        m_getSip = address + QStringLiteral("mobile/friends.do");
    }
    // The lock is released by now. A slot of the signals below may call a getter such as
    // getLiveAddress, which takes the same mutex and would otherwise hang.
    refreshCookieUrl();
    emit searchFriendChanged();
    emit getSipChanged();
    emit defaultAddressChanged();
}

QString SoftPhoneManager::getLiveAddress() const
{
    QMutexLocker lock(&m_sharedMutex);
    return m_liveAddress;
}

// The domain of the signed-in account; any thread may ask, so it comes from the session's copy.
QString SoftPhoneManager::getDefaultDomain()
{
    // Asks for the session without creating one; before there is a session the domain is empty.
    const AppState *session = AppState::existingInstance();
    return session ? session->signedInDomain() : QString();
}

// This and the following endpoint getters read the default profile on each call, whereas the
// default and live addresses are copies that change only when they are set again.
QString SoftPhoneManager::getMeetServerAddress()
{
    return defaultProfile().meetServer.serverAddr;
}

int SoftPhoneManager::getMeetServerPort()
{
    return defaultProfile().meetServer.port;
}

QString SoftPhoneManager::getPushServerAddress()
{
    return defaultProfile().pushServer.serverAddr;
}

int SoftPhoneManager::getPushServerPort()
{
    return defaultProfile().pushServer.port;
}

int SoftPhoneManager::directSIP()
{
    return defaultProfile().directsip;
}

QString SoftPhoneManager::getServerConfigProfile()
{
    return defaultProfile().profile_name;
}

QString SoftPhoneManager::getRegisteredSip()
{
    return PhoneSettings::instance()->getCachedAccConfig().sip.userID;
}

// ---- session values -----------------------------------------------------------------------------

QString SoftPhoneManager::getPhone() const
{
    QMutexLocker lock(&m_sharedMutex);
    return m_phone;
}

void SoftPhoneManager::setPhone(const QString &phone, bool refresh)
{
    {
        QMutexLocker lock(&m_sharedMutex);
        m_phone = phone;
        softPhone_Login_Phone = phone;
    }
    // An empty number is stored too, but starts no contact update. The update runs outside the
    // lock, so code it calls can use getPhone.
    if (isWeskVersion() || phone.isEmpty())
        return;
    AbstractImSdkFactory::getAbstractImSDKInstace()->contactsStartUpdate(refresh);
    qDebug() << "****** contactsStartUpdate **********" << phone;
}

// The signal goes out even when the status is the same as before, unlike setLastError, which stays
// silent on a repeat.
void SoftPhoneManager::setLoginStatu(const LoginStatu &status)
{
    m_loginStatu = status;
    emit loginStatuChanged(status);
}

// A value without a name in the enum gives an empty text.
QString SoftPhoneManager::getLoginStatuText(LoginStatu status)
{
    return QString::fromLatin1(QMetaEnum::fromType<LoginStatu>().valueToKey(status));
}

void SoftPhoneManager::setLastError(const QString &error)
{
    if (m_lastError == error)
        return;
    m_lastError = error;
    emit lastErrorChanged();
}

void SoftPhoneManager::sethasAnnum(bool hasAnnum)
{
    m_hasAnnum = hasAnnum;
    emit hasAnnumChanged(hasAnnum);
}

void SoftPhoneManager::setSipAccount(const QString &account)
{
    m_sipAccount = account;
    emit sipAccountChanged();
}

void SoftPhoneManager::setSipPasswd(const QString &passwd)
{
    m_sipPasswd = passwd;
    emit sipPasswdChanged();
}

void SoftPhoneManager::setSendMailAddress(const QString &url)
{
    if (m_sendMailAddress == url)
        return;
    m_sendMailAddress = url;
    emit sendMailAddressChanged();
}

void SoftPhoneManager::setWhiteBoardAddress(const QString &url)
{
    if (m_whiteBoardAddress == url)
        return;
    m_whiteBoardAddress = url;
    emit whiteBoardAddressChanged();
}

void SoftPhoneManager::setLongitude(const QString &longitude)
{
    QMutexLocker lock(&m_sharedMutex);
    m_longitude = longitude;
}

void SoftPhoneManager::setLatitude(const QString &latitude)
{
    QMutexLocker lock(&m_sharedMutex);
    m_latitude = latitude;
}

void SoftPhoneManager::setPosition_addr(const QString &address)
{
    QMutexLocker lock(&m_sharedMutex);
    m_positionAddr = address;
}

QString SoftPhoneManager::getLongitude() const
{
    QMutexLocker lock(&m_sharedMutex);
    return m_longitude;
}

QString SoftPhoneManager::getLatitude() const
{
    QMutexLocker lock(&m_sharedMutex);
    return m_latitude;
}

QString SoftPhoneManager::getPosition_addr() const
{
    QMutexLocker lock(&m_sharedMutex);
    return m_positionAddr;
}

// No timer is kept here; the minutes are only passed on to whoever listens to the signal.
void SoftPhoneManager::setSysIdleTimer(int minute)
{
    emit setIdleTimerSignal(minute);
}

// ---- services for the pages ---------------------------------------------------------------------

QString SoftPhoneManager::getMainMinVersion()
{
    return QStringLiteral("%1").arg(QLatin1String(kAppVersion));
}

QString SoftPhoneManager::getBuildDate()
{
    return QStringLiteral("%1").arg(QStringLiteral("2024-01-22 11:00:55 CST"));
}

QString SoftPhoneManager::prettyProductName()
{
    return QSysInfo::prettyProductName();
}

QString SoftPhoneManager::getCpuArchitecture()
{
    // Build ABI first, then the processor the program runs on, for example
    // "[B:x86_64-little_endian-lp64][C:x86_64]".
    return QStringLiteral("[B:%1][C:%2]").arg(QSysInfo::buildAbi(), QSysInfo::currentCpuArchitecture());
}

// Blocks the calling thread until the server answers or the request gives up. The version is read
// from updates, then linux, then latest-version; a missing level gives an empty text.
QString SoftPhoneManager::getVersion()
{
    const QString platform = QStringLiteral("linux");
    qDebug() << platform;
    // Bounded and verified like every blocking call of the program; no answer in time, no version.
    QString answer;
    const QString url = QUrl::fromUserInput(getUpdateUrl()).toString();
    HttpMethod::post(url, QString(), {}, answer, true, QStringLiteral("getVersion"));
    const QJsonDocument doc = OutsideJson::parse(answer.toUtf8());
    if (doc.isNull())
        return QString();
    const QJsonValue latest = doc.object()
                                  .value(QStringLiteral("updates"))
                                  .toObject()
                                  .value(platform)
                                  .toObject()
                                  .value(QStringLiteral("latest-version"));
    return QStringLiteral("%1").arg(latest.toString());
}

QString SoftPhoneManager::getMacAddr()
{
    m_macAddr = OSFactory::get_OS_Instance()->getMacAddress();
    return m_macAddr;
}

void SoftPhoneManager::checkPermission()
{
    OSFactory::get_OS_Instance()->checkPermission();
}

QString SoftPhoneManager::getIncomingCallwaiting()
{
    return QString();
}

QByteArray SoftPhoneManager::toUTF8(QString str)
{
    return str.toUtf8();
}

bool SoftPhoneManager::toBool(QVariant value)
{
    return value.toBool();
}

void SoftPhoneManager::setMouseCursor(int direct)
{
    // The resize handles' cursors, but a text cursor on the left edge and a hand over attachments.
    Qt::CursorShape shape;
    if (direct == 4)
        shape = Qt::IBeamCursor;
    else if (direct == 13)
        shape = Qt::PointingHandCursor;
    else if (!DynamicWindow::resizeCursorShape(direct, &shape))
        return;
    // Qt keeps override cursors on a stack, so each call that gets this far needs one
    // releaseMouseCursor. An unknown code has returned above and pushed nothing.
    QGuiApplication::setOverrideCursor(QCursor(shape));
}

void SoftPhoneManager::releaseMouseCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

QString SoftPhoneManager::getHeadRandColor()
{
    static const char *const colours[6] = {"#eee", "orange", "#1991eb", "#0f6d99", "green", "#b8c6cc"};
    // The modulus must equal the number of colours, or the index runs past the table or leaves
    // some unused.
    return QString::fromLatin1(colours[std::rand() % 6]);
}

QString SoftPhoneManager::getSecsto(QString startTime, QString endTime)
{
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    const QDateTime start = QDateTime::fromString(startTime, format);
    const QDateTime end = QDateTime::fromString(endTime, format);
    // A time that cannot be read counts as a length of 0. Zero and negative lengths give no text
    // from secondsToDateTime, so the shortest result shown is one second.
    const qint64 seconds = start.isValid() && end.isValid() ? start.secsTo(end) : 0;
    const QString text = secondsToDateTime(seconds);
    return text.isEmpty() ? tr("1秒钟") : text;
}

// Splits the length into days, hours, minutes and seconds and leaves out the parts that are zero.
// 93784 seconds are 1 day, 7384 left; 2 hours, 184 left; 3 minutes and 4 seconds. 3600 gives just
// one hour.
QString SoftPhoneManager::secondsToDateTime(qint64 seconds) const
{
    QString text;
    const qint64 days = seconds / 86400;
    if (days > 0)
        text += QStringLiteral("%1%2").arg(days).arg(tr("天"));
    const qint64 hours = (seconds - 86400 * days) / 3600;
    if (hours > 0)
        text += QStringLiteral("%1%2").arg(hours).arg(tr("小时"));
    const qint64 minutes = (seconds - 86400 * days - 3600 * hours) / 60;
    if (minutes > 0)
        text += QStringLiteral("%1%2").arg(minutes).arg(tr("分"));
    // Taken from the full length, since days and hours are whole multiples of 60 seconds.
    const qint64 rest = seconds % 60;
    if (rest > 0)
        text += QStringLiteral("%1%2").arg(rest).arg(tr("秒"));
    return text;
}

void SoftPhoneManager::createConferenceHeadImage(int conference_id, QString members)
{
    qDebug() << "createConferenceHeadImage" << conference_id << members;
    AbstractImSdkFactory::getAbstractImSDKInstace()->updateConferenceHeadImage(conference_id, members);
}

// Only composes the path, for conference 7 ending in "smsFile/confheadimage/7.jpg"; whether the
// picture is there is not checked.
QString SoftPhoneManager::getConferenceHeadImagePath(int conference_id)
{
    QString path;
    FileManager::getInstance()->getUserPath(path, QStringLiteral("smsFile/confheadimage"));
    path += QStringLiteral("/%1.jpg").arg(conference_id);
    return FileManager::getInstance()->packagePlatformPath(path);
}

namespace {
// Empty when there is no user folder, which both callers test before they use the path. The
// spelling of the file name has to stay, or cards already saved are no longer found.
QString vcardFilePath()
{
    QString folder;
    if (!FileManager::getInstance()->getUserPath(folder))
        return QString();
    return folder + QStringLiteral("/vcradinfo");
}
} // namespace

void SoftPhoneManager::saveVcardInfo(QString value)
{
    const QString path = vcardFilePath();
    if (path.isEmpty())
        return;
    if (!QFile::exists(path)) {
        // The replacement takes over the permissions of the file it replaces.
        QFile placeholder(path);
        if (placeholder.open(QIODevice::WriteOnly))
            placeholder.close();
        QFile::setPermissions(path, kOwnerFile);
    }
    // Written whole or not at all, so a shorter text never keeps the tail of a longer one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "Cannot save the vCard to" << path << file.errorString();
        return;
    }
    file.write(value.toUtf8());
    // A failed write above also makes commit return false, so this one test covers both, and the
    // earlier card then stays in place.
    if (!file.commit())
        qWarning() << "Cannot save the vCard to" << path << file.errorString();
}

QString SoftPhoneManager::getSavedVcardInfo()
{
    const QString path = vcardFilePath();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QString text;
    // Cutting at line ends never splits a character, because a newline byte does not occur inside
    // a UTF-8 sequence. Text mode turns "\r\n" into "\n", so the text can differ from the saved
    // one in its line ends.
    while (!file.atEnd())
        text += QString::fromUtf8(file.readLine());
    qDebug() << "SavedVcardInfo=" << text << " file:" << path;
    return text;
}

// Looks up the renters of a phone number without blocking the page. The address and cookie URL are
// prepared here, the requests run on the worker thread, and each way through the task ends in one
// answer: network trouble, a reply without "renters", or the list as JSON text.
void SoftPhoneManager::getRentersInfo(QString phone, QJSValue jsCallBack, int queryType)
{
    ThreadCallBack *callBack = ThreadCallBack::forJsCallback(jsCallBack);
    // Held until it has answered, also when the answer comes too late to run.
    callBack->setParent(this);

    // Read here: the configuration's addresses belong to the main thread.
    QString url = UrlManager::getInstance()->getRentersUrl() + QStringLiteral("?phone=")
        + QString::fromLatin1(QUrl::toPercentEncoding(phone));
    // The server reads the type after a comma.
    if (queryType != 0)
        url += QStringLiteral(",queryType=%1").arg(queryType);
    qDebug() << "getSelfRentersInfo" << url;
    const QString cookieUrl = getCookieUrl();

    // One worker is created at the first look-up and serves the later ones. The direct connection
    // makes stop() run before aboutToQuit returns, not from an event that might no longer be
    // delivered.
    if (!m_rentersWorker) {
        m_rentersWorker = std::make_unique<WorkerThread>(QStringLiteral("rentersInfo"));
        if (QCoreApplication *app = QCoreApplication::instance())
            connect(
                app, &QCoreApplication::aboutToQuit, this, [this] { m_rentersWorker->stop(); }, Qt::DirectConnection);
    }
    const auto answer = [callBack](ThreadCallBack::CallBackCode code, const QString &body) {
        emit callBack->funSignal(ThreadCallBack::getCodeString(code), QString(), body);
    };
    // Captured by value, since this method has usually returned by the time the task runs.
    const bool posted = m_rentersWorker->post([url, cookieUrl, answer] {
        const QString tag = QStringLiteral("getSelfRentersInfo");
        QMap<QString, QString> headers;
        QString cookie;
        // Without a cookie the request is still sent, and the server's reply decides the outcome.
        if (HttpMethod::getCookie(cookieUrl, cookie))
            headers.insert(QStringLiteral("Cookie"), cookie);
        QJsonObject result;
        if (!HttpMethod::get(url, headers, result, true, tag)) {
            answer(ThreadCallBack::CODE_NETWORK_ABNORMAL, result.value(QStringLiteral("renters")).toString());
            return;
        }
        if (!result.contains(QStringLiteral("renters"))) {
            answer(ThreadCallBack::CODE_OTHER_ERRORS, QString());
            return;
        }
        // An entry that is not an array turns into an empty list and is still answered with
        // CODE_OK.
        const QJsonArray renters = result.value(QStringLiteral("renters")).toArray();
        answer(ThreadCallBack::CODE_OK, QString::fromUtf8(QJsonDocument(renters).toJson(QJsonDocument::Indented)));
    });
    // The program is quitting: no look-up starts any more.
    if (!posted)
        answer(ThreadCallBack::CODE_NETWORK_ABNORMAL, QString());
}

// Takes numbers separated by semicolons and asks the server only for the contacts that are due.
// The map is keyed by number, so repeats collapse: "1001;1002;1001" leaves at most two entries,
// "group_message1001" and "group_message1002". When none is due, no request is made.
void SoftPhoneManager::updatePhoneFromServer(QString phone)
{
    const QStringList numbers = phone.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    QMap<QString, QString> due;
    for (const QString &number : numbers) {
        if (ContactManager::getInstance()->contactNeedUpdate(number))
            due.insert(QStringLiteral("group_message%1").arg(number), number);
    }
    if (due.isEmpty())
        return;
    qDebug() << "[SoftPhoneManager] updatePhoneFromServer,phone:" << numbers << " ******* map ****" << due;
    AbstractImSdkFactory::getAbstractImSDKInstace()->updateContacts(due);
}
