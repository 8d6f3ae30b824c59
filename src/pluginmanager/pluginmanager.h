#pragma once

#include "common/jobpool.h"
#include "pluginmanager/tavmodinterface.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class QApplication;
class QQmlApplicationEngine;

// The module host: loads the module libraries of "mods" beside the program, keeps them by name,
// delivers JSON commands to one module or to all (at once on the caller's thread, or queued on its
// job thread), and runs the program's request handlers for the reports modules send back. It also
// reads the plug-in descriptors the program carries (":/qml/plugins/*/plugin_config.json") for the
// main page's plug-in loader. The QML context property "pluginManager".
//
// One per process, made on the main thread at start-up (instance()) and never deleted; its
// construction loads the modules, before the main page exists.
//
// Threads: commands come from the main thread, the local web server's workers and the job thread;
// reports (request) from the modules' own threads. The registry is guarded by a read-write lock,
// taken only for the look-up: a module is called outside it, so a module may command another one.
// Modules are never removed, so a pointer taken under the lock stays valid. The handler lock guards
// the handler table and is held while a report's handlers run (see TavModResquest::request).
class PluginManager : public QObject, public TavModResquest
{
    Q_OBJECT
public:
    using RequestHandler = std::function<void(const char *name, void *in, unsigned long inLen, void *out,
                                              unsigned long *outLen)>;

    struct RequestHandleData
    {
        int index = -1;
        QString name;
        RequestHandler handler;
    };

    static constexpr int kHandlerSlots = 50;
    // What commandMod passes as inLen: the size of a QJsonObject value.
    static constexpr unsigned long kCommandInLen = sizeof(QJsonObject);

    static PluginManager *instance();

    // The start hook of every module, in name order, on the calling (main) thread.
    void mainApplicationStart(QApplication *app, QQmlApplicationEngine *engine);

    // One command to the module name, on the caller's thread; false when no module has that name or
    // the module did not handle it. An empty name reaches every module (name order), each with its
    // own reply; with resp, each module's reply goes into *resp under the module's name. A
    // broadcast is always false.
    bool commandMod(const QString &name, const QJsonObject &req, QJsonObject *resp = nullptr);
    // The same, queued on the job thread; replies and results are dropped. True once queued.
    bool commandModAsync(const QString &name, const QJsonObject &req, QJsonObject *reply = nullptr);

    // False (and the module left alone) when the name is taken.
    bool registerPlugin(const QString &name, TavModInterface *module);
    // The slot index, or -1 when all slots are taken (the handler is then never called). Handlers
    // stay for the life of the process.
    int registerModReqHandles(const QString &name, RequestHandler handler);
    bool request(const char *name, void *in, unsigned long inLen, void *out, unsigned long *outLen) override;

    bool pluginExist(const QString &name) const;
    // Removes the regular files directly in folder whose names are not in keep; links and
    // subfolders are left alone.
    void clearSurplusFile(const QStringList &keep, const QString &folder);
    void registerqmlType() { }

    Q_INVOKABLE QJsonArray getPluginList() const { return m_plugins; }

    // Where the modules are loaded from: the program's folder followed by "/mods/".
    static QString modsFolder();
    // The libraries of folder that may run inside the program, by their resolved paths: the folder
    // (a symbolic link to it resolved), every folder above it and each file must belong to this
    // user or to root and be writable by no one else (a folder above may be shared when its sticky
    // bit keeps each user to their own names); symbolic links to files are not followed.
    // Everything else is refused, logged with the reason.
    static QStringList trustedMods(const QString &folder);
    struct TrustedMod
    {
        QString path;
        int descriptor; // open on the file that was checked; the caller closes it
    };
    // The same, each library opened and checked on its descriptor.
    static QList<TrustedMod> openTrustedMods(const QString &folder);

    struct LoadedMod
    {
        QString fileName;
        QString name; // its configuration's
        TavModInterface *module;
    };
    // The module of each trusted library of folder, each loaded from the very file checked, in
    // name order; failures are logged and skipped. The libraries stay loaded.
    static QList<LoadedMod> loadMods(const QString &folder);

public slots:
    void appWasSentTobackground();
    void resumeToForeground();

private:
    PluginManager();
    ~PluginManager() override = default;

    void scanPlugins();
    void scanMods();
    // Copies of the registry, in name order, taken under its lock.
    QList<QPair<QString, TavModInterface *>> modules() const;
    TavModInterface *module(const QString &name) const;
    void queueStateChange(bool foreground);
    // Stops the job thread: queued jobs are dropped, the running one ends first.
    void stopJobs();

    mutable QReadWriteLock m_registryLock;
    QMap<QString, TavModInterface *> m_modules;
    // Loaded under a name already taken: never called again (main thread, construction only).
    QList<TavModInterface *> m_unregistered;

    QMutex m_handlerLock;
    QMap<QString, int> m_handlerCounts;
    std::array<RequestHandleData *, kHandlerSlots> m_handlers {};

    QJsonArray m_plugins;
    // One thread, ending after a second without work; the next job starts a new one.
    JobPool m_jobs;
};
