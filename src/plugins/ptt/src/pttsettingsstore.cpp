/*
 * Keeps the push-to-talk settings in two ways: values that must outlast the process pass through
 * read() and write() to an INI file, while the two account records are members, copied in and out.
 * The typed getters and setters add a key, and where needed a default, to that pair. One mutex
 * guards both the file and the accounts; read() and write() take it themselves, so a caller must
 * not hold it already. The dial prefix takes neither way: it comes from the installation settings
 * and is checked at each call.
 */
#include "plugins/ptt/src/pttsettingsstore.h"

#include "customized_version/customizedversion.h"
#include "libchatwire/settingsfilecheck.h"
#include "softphonemanager/filemanager.h"

#include <QDebug>
#include <QFile>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSettings>

namespace {
const QString kFileName = QStringLiteral("pttsettings.ini");
const QString kInteractiveKey = QStringLiteral("interactiveChannelID");
const QString kWatchersKey = QStringLiteral("watchers");
const QString kModKey = QStringLiteral("pttMod");
const QString kKeyCodeKey = QStringLiteral("pttKeyCode");
} // namespace

QString PttSettingsStore::filePath()
{
    QString folder;
    // The empty path returned on failure is what read() and write() test before they touch the
    // disk.
    if (!FileManager::getInstance()->getUserPath(folder))
        return QString();
    return folder + QLatin1Char('/') + kFileName;
}

bool PttSettingsStore::isDialablePart(const QString &text)
{
    // Anchored at the very end: "$" would also match before a final line break, which SIP would
    // then carry into its headers.
    static const QRegularExpression allowed(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Za-z+._-]*")));
    // The star accepts the empty text, so an unset prefix passes; "+49-30" matches, "12 34" fails
    // on its blank.
    return allowed.match(text).hasMatch();
}

QVariant PttSettingsStore::read(const QString &key, const QVariant &defaultValue) const
{
    QMutexLocker lock(&m_mutex);
    const QString path = filePath();
    if (path.isEmpty())
        return defaultValue;
    const QSettings ini(chatwire::SettingsFileCheck::usablePath(path), QSettings::IniFormat);
    return ini.value(key, defaultValue);
}

void PttSettingsStore::write(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&m_mutex);
    const QString path = filePath();
    if (path.isEmpty()) {
        qWarning() << "PttSettingsStore: no per-user folder;" << key << "not kept";
        return;
    }
    const QString usable = chatwire::SettingsFileCheck::usablePath(path);
    {
        // QSettings writes through a temporary file and renames it: a crash never leaves half a file.
        QSettings ini(usable, QSettings::IniFormat);
        ini.setValue(key, value);
        // Writes now rather than in the destructor, so that status() can still tell of a failure.
        ini.sync();
        if (ini.status() != QSettings::NoError)
            qWarning() << "PttSettingsStore: could not write" << usable;
    }
    // Repeated after each write, once the QSettings object is gone, so that the file ends up open
    // to its owner alone.
    if (!usable.isEmpty() && QFile::exists(usable))
        QFile::setPermissions(usable, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void PttSettingsStore::setPttAccount(QString mcuUrl, QString accID, QString accPWD, bool isAdmin, int version)
{
    QMutexLocker lock(&m_mutex);
    m_ptt = PttAccount {mcuUrl, accID, accPWD, isAdmin, version};
}

void PttSettingsStore::setSIPAccount(QString serverAddr, int port, QString userID, QString userPWD, int accountID,
                                     QString domain, bool authWithDomain, QString idUri, bool useIMS3GPP,
                                     QString extraHeads)
{
    QMutexLocker lock(&m_mutex);
    // The values go in by position and must follow the member order of SipAccount: userID and
    // userPWD are both strings, and swapping them would still compile.
    m_sip = SipAccount {serverAddr, port,           userID, userPWD,    accountID,
                        domain,     authWithDomain, idUri,  useIMS3GPP, extraHeads};
}

PttSettingsStore::SipAccount PttSettingsStore::sipAccount() const
{
    QMutexLocker lock(&m_mutex);
    return m_sip;
}

PttSettingsStore::PttAccount PttSettingsStore::pttAccount() const
{
    QMutexLocker lock(&m_mutex);
    return m_ptt;
}

void PttSettingsStore::addAsWatcher(int watcherConfID)
{
    QStringList watchers = getWatchers();
    const QString id = QString::number(watcherConfID);
    // A known id returns before any write, which keeps the list free of duplicates.
    if (watchers.contains(id))
        return;
    watchers.append(id);
    write(kWatchersKey, watchers);
}

void PttSettingsStore::removeWatcher(int watcherConfID)
{
    QStringList watchers = getWatchers();
    if (watchers.removeAll(QString::number(watcherConfID)) > 0)
        write(kWatchersKey, watchers);
}

QStringList PttSettingsStore::getWatchers()
{
    // An INI file gives a list of one entry back as a plain string; toStringList() makes it a list
    // again.
    return read(kWatchersKey, QStringList()).toStringList();
}

void PttSettingsStore::setPttMod(int mod)
{
    write(kModKey, mod);
}

int PttSettingsStore::getPttMod()
{
    bool ok = false;
    const int mod = read(kModKey, kDefaultPttMod).toInt(&ok);
    // Stored text such as "abc" fails the conversion and yields 100, not the 0 that toInt()
    // returns for it.
    return ok ? mod : kDefaultPttMod;
}

void PttSettingsStore::setInteractiveChannelID(int id)
{
    write(kInteractiveKey, id);
}

int PttSettingsStore::getInteractiveChannelID()
{
    bool ok = false;
    const int id = read(kInteractiveKey, -1).toInt(&ok);
    return ok ? id : -1;
}

void PttSettingsStore::setPttKeyCode(int keyCode)
{
    write(kKeyCodeKey, keyCode);
}

int PttSettingsStore::getPttKeyCode()
{
    bool ok = false;
    const int code = read(kKeyCodeKey, -1).toInt(&ok);
    return ok ? code : -1;
}

QByteArray PttSettingsStore::getDialPrefix()
{
    const QString prefix
        = CustomizedVersion::installSetting(QStringLiteral("PTT_DIAL_PREFIX"), QString()).toString().trimmed();
    if (!isDialablePart(prefix)) {
        qWarning() << "PttSettingsStore: PTT_DIAL_PREFIX" << prefix << "is not a dialable number; no prefix used";
        return QByteArray();
    }
    // Nothing is lost here, as the accepted characters are all ASCII.
    return prefix.toLatin1();
}
