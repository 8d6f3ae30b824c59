#pragma once

#include <QObject>
#include <QString>

class QQmlEngine;

// Hooks of the application grid into the platform's launcher; a desktop has nothing to register.
class Launcher : public QObject
{
    Q_OBJECT

public:
    explicit Launcher(QObject *parent = nullptr);

    Q_INVOKABLE void registerMethods();
    Q_INVOKABLE void emitNewIntent();
    Q_INVOKABLE void minimize();
    Q_INVOKABLE void pickWallpaper();

    bool methodsRegistered() const { return m_methodsRegistered; }

signals:
    void newIntentReceived();
    void minimized();

private:
    void registerNativeMethods();

    bool m_methodsRegistered = false;
};

// Registers the grid's singletons in "com.korvane.qutelauncher" 1.0, its "icon" image provider and
// its QML import path on the engine.
void launcher_init(QQmlEngine *engine);

// 8 characters of [A-Za-z0-9]. Nothing uses it for anything secret.
QString GetRandomString();
