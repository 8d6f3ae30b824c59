#include "pluginmanager/pluginmanager.h"

#include "common/threadcheck.h"
#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLibrary>
#include <QMutexLocker>
#include <QReadLocker>
#include <QWriteLocker>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<PluginManager *> s_instance {nullptr};

const char kPluginsFolder[] = ":/qml/plugins/";
const char kPluginConfig[] = "plugin_config.json";
constexpr int kJobIdleExpiryMs = 1000;

using CreateModule = TavModInterface *(*)();

// Why a file or folder may not hold code the program runs: empty when it belongs to this user or
// root and no one else may write to it. A folder above the modules' own may be writable by others
// when its sticky bit lets each change only their own names (the system's temporary folder).
QString untrustedBecause(const struct stat &status, bool folder, bool sharedAllowed = false)
{
    if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
        return folder ? QStringLiteral("is not a folder") : QStringLiteral("is not a plain file");
    if (status.st_uid != ::geteuid() && status.st_uid != 0)
        return QStringLiteral("belongs to user %1").arg(status.st_uid);
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) && !(sharedAllowed && (status.st_mode & S_ISVTX)))
        return QStringLiteral("may be written by others (mode %1)").arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return QString();
}

QString cannotExamine()
{
    return QStringLiteral("cannot be examined: ") + QString::fromLocal8Bit(std::strerror(errno));
}

// Why the resolved folder, or one above it, may not hold code the program runs; empty when none.
// Whoever may rename in any of them may put another folder in the modules' place.
QString untrustedFolder(const QString &resolved)
{
    QString at = resolved;
    for (bool own = true;; own = false) {
        struct stat status;
        if (::stat(QFile::encodeName(at).constData(), &status) != 0)
            return cannotExamine() + QStringLiteral(" (%1)").arg(at);
        const QString refusal = untrustedBecause(status, true, !own);
        if (!refusal.isEmpty())
            return own ? refusal : refusal + QStringLiteral(" (the folder %1 above it)").arg(at);
        if (at == QLatin1String("/"))
            return QString();
        at = QFileInfo(at).path();
    }
}

// The library open on descriptor, loaded through the descriptor and never by its name again.
void *loadOpenLibrary(int descriptor, const QString &path, QString *error)
{
    const QByteArray name = "/proc/self/fd/" + QByteArray::number(descriptor);
    // Every reference bound now: a module that needs something the program lacks fails here,
    // logged, rather than ending the process at its first call.
    void *handle = ::dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        *error = QString::fromLocal8Bit(::dlerror()).replace(QString::fromLatin1(name), path);
    return handle;
}

} // namespace

PluginManager *PluginManager::instance()
{
    if (PluginManager *existing = s_instance.load())
        return existing;
    // Start-up makes it on the main thread, before any other thread can ask.
    assertMainThread("PluginManager::instance");
    auto *created = new PluginManager;
    s_instance.store(created);
    return created;
}

PluginManager::PluginManager()
    : m_jobs(QStringLiteral("modJobThread"), 1, kJobIdleExpiryMs)
{
    scanPlugins();
    scanMods();

    OSProduct *os = OSFactory::get_OS_Instance();
    connect(os, &OSProduct::appWasSentTobackground, this, &PluginManager::appWasSentTobackground,
            Qt::QueuedConnection);
    connect(os, &OSProduct::resumeToForeground, this, &PluginManager::resumeToForeground, Qt::QueuedConnection);
    // Queued commands may wait for the main thread; the pool is stopped while it keeps serving.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &PluginManager::stopJobs);
}

QString PluginManager::modsFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/mods/");
}

void PluginManager::scanPlugins()
{
    m_plugins = QJsonArray();
    QDirIterator entries(QString::fromLatin1(kPluginsFolder), QDir::AllEntries | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString entry = entries.next();
        qDebug() << "loading plugin" << entry;
        QFile file(entry + QLatin1Char('/') + QLatin1String(kPluginConfig));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError) {
            qCritical() << "Plugin" << entry << " load Error:" << error.errorString();
            continue;
        }
        m_plugins.append(document.object());
    }
}

QList<PluginManager::TrustedMod> PluginManager::openTrustedMods(const QString &folder)
{
    QList<TrustedMod> trusted;
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    if (resolved.isEmpty())
        return trusted;
    const QString folderRefusal = untrustedFolder(resolved);
    if (!folderRefusal.isEmpty()) {
        qWarning().noquote() << "mods folder" << resolved << "refused:" << folderRefusal << "- no module loaded";
        return trusted;
    }
    const int folderFd = ::open(QFile::encodeName(resolved).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        qWarning().noquote() << "mods folder" << resolved << "refused:" << cannotExamine() << "- no module loaded";
        return trusted;
    }
    const QStringList names = QDir(resolved).entryList(QDir::Files | QDir::System);
    for (const QString &name : names) {
        if (!QLibrary::isLibrary(name))
            continue;
        const QString path = resolved + QLatin1Char('/') + name;
        // Opened once, beside the folder checked: the file checked is the file loaded.
        const int fd
            = ::openat(folderFd, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat status;
        QString refusal;
        if (fd < 0)
            refusal = errno == ELOOP ? QStringLiteral("is a symbolic link") : cannotExamine();
        else
            refusal = ::fstat(fd, &status) != 0 ? cannotExamine() : untrustedBecause(status, false);
        if (!refusal.isEmpty()) {
            qWarning().noquote() << "mod" << path << "refused:" << refusal;
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        trusted.append({path, fd});
    }
    ::close(folderFd);
    return trusted;
}

QStringList PluginManager::trustedMods(const QString &folder)
{
    QStringList paths;
    for (const TrustedMod &mod : openTrustedMods(folder)) {
        paths << mod.path;
        ::close(mod.descriptor);
    }
    return paths;
}

QList<PluginManager::LoadedMod> PluginManager::loadMods(const QString &folder)
{
    QList<LoadedMod> loaded;
    for (const TrustedMod &mod : openTrustedMods(folder)) {
        const QString fileName = QFileInfo(mod.path).fileName();
        qDebug() << "loading mod" << fileName;
        QString error;
        void *library = loadOpenLibrary(mod.descriptor, mod.path, &error);
        // A library stays loaded for the life of the process, and so does its descriptor: the
        // loader knows it by the descriptor's name, which a later library must not take.
        if (!library) {
            ::close(mod.descriptor);
            qWarning() << "loading mod" << fileName << "failed:" << error;
            continue;
        }
        const auto create = reinterpret_cast<CreateModule>(::dlsym(library, "create"));
        if (!create) {
            qWarning() << "loading mod" << fileName
                       << "failed:" << QStringLiteral("Cannot resolve symbol \"create\" in %1").arg(mod.path);
            continue;
        }
        TavModInterface *module = create();
        if (!module) {
            qWarning() << "loading mod" << fileName << "failed:"
                       << "create gave no module";
            continue;
        }
        const TavModInterface::ModConfig config = module->getModConfig();
        qDebug() << "loading mod" << fileName << "[" << config.name.c_str()
                 << "]ok name=" << QString::fromStdString(config.displayName);
        loaded.append({fileName, QString::fromLatin1(config.name.c_str()), module});
    }
    return loaded;
}

void PluginManager::scanMods()
{
    const QString folder = modsFolder();
    qDebug() << "modPath:" << folder;
    for (const LoadedMod &mod : loadMods(folder)) {
        // A module whose name is taken is never used, and never deleted either: it is kept with
        // its library.
        if (!registerPlugin(mod.name, mod.module))
            m_unregistered.append(mod.module);
    }
}

bool PluginManager::registerPlugin(const QString &name, TavModInterface *module)
{
    if (!module)
        return false;
    {
        QWriteLocker lock(&m_registryLock);
        if (m_modules.contains(name))
            return false;
        m_modules.insert(name, module);
    }
    // Outside the lock: a module may command others from here.
    module->setModRequest(this);
    return true;
}

bool PluginManager::pluginExist(const QString &name) const
{
    QReadLocker lock(&m_registryLock);
    return m_modules.contains(name);
}

TavModInterface *PluginManager::module(const QString &name) const
{
    QReadLocker lock(&m_registryLock);
    return m_modules.value(name, nullptr);
}

QList<QPair<QString, TavModInterface *>> PluginManager::modules() const
{
    QReadLocker lock(&m_registryLock);
    QList<QPair<QString, TavModInterface *>> list;
    for (auto it = m_modules.cbegin(); it != m_modules.cend(); ++it)
        list.append({it.key(), it.value()});
    return list;
}

void PluginManager::mainApplicationStart(QApplication *app, QQmlApplicationEngine *engine)
{
    for (const auto &entry : modules())
        entry.second->mainApplicationStart(app, engine);
}

bool PluginManager::commandMod(const QString &name, const QJsonObject &req, QJsonObject *resp)
{
    if (!name.isEmpty()) {
        TavModInterface *target = module(name);
        if (!target)
            return false;
        QJsonObject command = req;
        return target->commandMod(&command, kCommandInLen, resp, nullptr);
    }
    // Every module, each with its own copy of the command and its own reply.
    for (const auto &entry : modules()) {
        QJsonObject command = req;
        QJsonObject reply;
        entry.second->commandMod(&command, kCommandInLen, &reply, nullptr);
        if (resp)
            resp->insert(QString::fromLatin1(entry.second->getModConfig().name.c_str()), reply);
    }
    return false;
}

bool PluginManager::commandModAsync(const QString &name, const QJsonObject &req, QJsonObject *)
{
    return m_jobs.post([this, name, req] { commandMod(name, req, nullptr); });
}

void PluginManager::appWasSentTobackground()
{
    qDebug() << "PluginManager::appWasSentTobackground";
    queueStateChange(false);
}

void PluginManager::resumeToForeground()
{
    qDebug() << "PluginManager::resumeToForeground";
    queueStateChange(true);
}

void PluginManager::queueStateChange(bool foreground)
{
    for (const auto &entry : modules()) {
        TavModInterface *target = entry.second;
        m_jobs.post([target, foreground] { target->applicationSateChanged(foreground); });
    }
}

void PluginManager::stopJobs()
{
    m_jobs.stop();
}

int PluginManager::registerModReqHandles(const QString &name, RequestHandler handler)
{
    QMutexLocker lock(&m_handlerLock);
    for (int index = 0; index < kHandlerSlots; ++index) {
        if (m_handlers[index])
            continue;
        m_handlers[index] = new RequestHandleData {index, name, std::move(handler)};
        ++m_handlerCounts[name];
        return index;
    }
    qWarning() << "PluginManager: no free handler slot for" << name;
    return -1;
}

bool PluginManager::request(const char *name, void *in, unsigned long inLen, void *out, unsigned long *outLen)
{
    if (!name)
        return false;
    const QString key = QString::fromLatin1(name);
    QMutexLocker lock(&m_handlerLock);
    const int count = m_handlerCounts.value(key, 0);
    if (count < 1)
        return false;
    int called = 0;
    for (const RequestHandleData *slot : m_handlers) {
        if (!slot || slot->name != key)
            continue;
        qDebug() << "PluginManager::request" << slot->name << key;
        slot->handler(name, in, inLen, out, outLen);
        if (++called == count)
            return true;
    }
    return false;
}

void PluginManager::clearSurplusFile(const QStringList &keep, const QString &folder)
{
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo &file : files) {
        // Only regular files directly in the folder, never through a link.
        if (file.isSymLink() || !file.isFile() || keep.contains(file.fileName()))
            continue;
        const QString path = file.absoluteFilePath();
        if (QFile::remove(path))
            qDebug() << "remove:" << path;
    }
}
