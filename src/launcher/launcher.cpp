/*
 * Connects the application grid to a QML engine and offers hooks its pages can call.
 * Initialisation makes the module's types known to QML, so it has to run before any QML that
 * imports the module is loaded. Two of the hooks simply turn a call into a signal.
 */
#include "launcher.h"

#include "applicationinfo.h"
#include "iconimageprovider.h"
#include "packagemanager.h"
#include "screenvalues.h"
#include "system.h"

#include "common/threadcheck.h"

#include <QQmlEngine>
#include <QRandomGenerator>

Launcher::Launcher(QObject *parent)
    : QObject(parent)
{
}

void Launcher::registerMethods()
{
    assertMainThread("Launcher::registerMethods");
    if (m_methodsRegistered)
        return;
    // Set before the call, so a nested registerMethods() returns at once.
    m_methodsRegistered = true;
    registerNativeMethods();
}

void Launcher::emitNewIntent()
{
    emit newIntentReceived();
}

void Launcher::minimize()
{
    emit minimized();
}

void Launcher::pickWallpaper() { }

void Launcher::registerNativeMethods() { }

namespace {
const char kModule[] = "com.korvane.qutelauncher";

// Each engine that asks gets an object of its own, which it owns.
template<typename T> QObject *provide(QQmlEngine *, QJSEngine *)
{
    // Runs when QML first uses the type, not at registration, so ApplicationInfo counts its launch
    // only then.
    return new T;
}
} // namespace

void launcher_init(QQmlEngine *engine)
{
    qmlRegisterSingletonType<PackageManager>(kModule, 1, 0, "PackageManager", provide<PackageManager>);
    qmlRegisterSingletonType<ApplicationInfo>(kModule, 1, 0, "ApplicationInfo", provide<ApplicationInfo>);
    qmlRegisterSingletonType<ScreenValues>(kModule, 1, 0, "ScreenValues", provide<ScreenValues>);
    qmlRegisterSingletonType<System>(kModule, 1, 0, "System", provide<System>);
    qmlRegisterSingletonType<Launcher>(kModule, 1, 0, "Launcher", provide<Launcher>);
    engine->addImageProvider(QStringLiteral("icon"), new IconImageProvider);
    engine->addImportPath(QStringLiteral("qrc:/qml/qml"));
}

QString GetRandomString()
{
    static const QString characters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString text;
    // bounded() excludes its upper limit, so the index runs from 0 to 61 over the 62 characters.
    for (int i = 0; i < 8; ++i)
        text.append(characters.at(QRandomGenerator::global()->bounded(characters.size())));
    return text;
}
