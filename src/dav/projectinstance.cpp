/*
 * Keeps one process-wide copy of the remote store's settings and moves it between memory and a
 * settings file. getInstance() builds the object once, and its constructor loads the file;
 * setLocalSetting() changes memory and then saves, while setProjINFO() changes the project and
 * then loads. One mutex guards both structures, and the getters hand out copies. Load and save
 * take that mutex themselves, so they must be called with it released.
 */
#include "projectinstance.h"

#include "common/kvrencrypt.h"
#include "customized_version/customizedversion.h"
#include "libchatwire/settingsfilecheck.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSettings>

#include <memory>
#include <mutex>

ProjectInstance *ProjectInstance::__projInstance = nullptr;

const char *const ProjectInstance::kDefaultUrl = "http://projects.example.invalid:8080/slide";
const char *const ProjectInstance::kBuiltInPassword = "quorvine";
const char *const ProjectInstance::kPasswordSettingKey = "PROJECT_REMOTE_PASSWORD";

namespace {

const int kMaxCipherValueBytes = 64;

// The settings file, checked before Qt parses it: a damaged one is moved aside and the defaults
// are used.
std::unique_ptr<QSettings> openStore()
{
    return std::make_unique<QSettings>(chatwire::SettingsFileCheck::usablePath(ProjectInstance::settingsPath()),
                                       QSettings::NativeFormat);
}

QString builtInPassword()
{
    return CustomizedVersion::installSetting(QLatin1String(ProjectInstance::kPasswordSettingKey),
                                             QLatin1String(ProjectInstance::kBuiltInPassword))
        .toString();
}

} // namespace

// The temporary object is made only for the path that Qt derives from the two names; openStore()
// then opens that path explicitly.
QString ProjectInstance::settingsPath()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Korvane"),
                     QStringLiteral("Vostrel Application"))
        .fileName();
}

ProjectInstance *ProjectInstance::getInstance()
{
    static std::once_flag once;
    std::call_once(once, [] { __projInstance = new ProjectInstance(); });
    return __projInstance;
}

ProjectInstance::ProjectInstance()
{
    loadProjectLocalSettings();
}

// The caller must hold the mutex. A first string "a" and a second "b" give "b.a/exportDir"; both
// places are filled in one pass, so a percent sign in a name is not taken as a placeholder.
QString ProjectInstance::exportDirKeyLocked() const
{
    return QStringLiteral("%1.%2/exportDir").arg(projInfo.second, projInfo.first);
}

ProjectINFO ProjectInstance::getProjINFO() const
{
    QMutexLocker lock(&mutex);
    return projInfo;
}

void ProjectInstance::setProjINFO(const ProjectINFO &info)
{
    {
        QMutexLocker lock(&mutex);
        projInfo = info;
    }
    // Called after the inner block has released the mutex, which is not recursive. All four
    // settings are read again, so values that were not saved are replaced.
    loadProjectLocalSettings();
}

LocalSetting ProjectInstance::getLocalSetting() const
{
    QMutexLocker lock(&mutex);
    return localSetting;
}

void ProjectInstance::setLocalSetting(const LocalSetting &setting)
{
    {
        QMutexLocker lock(&mutex);
        localSetting = setting;
    }
    saveProjectLocalSettings();
}

void ProjectInstance::loadProjectLocalSettings()
{
    const std::unique_ptr<QSettings> store = openStore();
    QMutexLocker lock(&mutex);
    localSetting.url = store->value(QStringLiteral("remote/url"), QLatin1String(kDefaultUrl)).toString();
    localSetting.user = store->value(QStringLiteral("remote/user"), QStringLiteral("user")).toString();
    // A stored empty password is still a present key, so it wins over the built-in default.
    if (store->contains(QStringLiteral("remote/password"))) {
        const std::string stored = store->value(QStringLiteral("remote/password")).toString().toStdString();
        localSetting.password = KvrEncrypt::hasMarker(stored)
            ? QString::fromStdString(KvrEncrypt::VarLenEncrypt(stored, -1))
            : QString::fromStdString(stored);
    } else {
        localSetting.password = builtInPassword();
    }
    localSetting.exportDir = store->value(exportDirKeyLocked(), QStringLiteral("~")).toString();
}

void ProjectInstance::saveProjectLocalSettings()
{
    const std::unique_ptr<QSettings> store = openStore();
    QMutexLocker lock(&mutex);
    store->setValue(QStringLiteral("remote/url"), localSetting.url);
    store->setValue(QStringLiteral("remote/user"), localSetting.user);
    const std::string plain = localSetting.password.toStdString();
    // The empty password needs a branch of its own, since an empty cipher text below means that
    // the cipher refused the input.
    if (plain.empty()) {
        store->setValue(QStringLiteral("remote/password"), QString());
    } else {
        // After a refusal, memory keeps the new password until the next load brings back the
        // stored one.
        const std::string cipher = KvrEncrypt::VarLenEncrypt(plain, kMaxCipherValueBytes);
        // Never stored in the clear: a password the cipher cannot take leaves the stored one.
        if (cipher.empty())
            qWarning() << "ProjectInstance: the password is longer than" << kMaxCipherValueBytes
                       << "bytes and was not saved";
        else
            store->setValue(QStringLiteral("remote/password"), QString::fromStdString(cipher));
    }
    store->setValue(exportDirKeyLocked(), localSetting.exportDir);
    // QSettings may delay its writing; sync() forces it now, so that status() tells about this
    // save.
    store->sync();
    if (store->status() != QSettings::NoError)
        qWarning() << "ProjectInstance: the settings could not be saved:" << store->status();
}
