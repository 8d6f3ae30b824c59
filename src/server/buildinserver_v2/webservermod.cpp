#include "webservermod.h"

#include "webcommond.h"

#include "startupoptions.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>

void WebServerMod::mainApplicationStart(QApplication *app, QQmlApplicationEngine *engine)
{
    Q_UNUSED(app)
    qDebug() << "WebServerMod::mainApplicationStart..";
    WebCommond *commond = WebCommond::getInstace();
    if (engine)
        engine->rootContext()->setContextProperty(QStringLiteral("webCommond"), commond);
    // The pages learn the port the server actually listens on: after a fall-back, the configured
    // one would point them at whatever holds it.
    const QString port = QString::number(commond->listeningPort());
    for (const QString &address : StartupOptions::fromArguments(QCoreApplication::arguments()).openAddresses)
        QDesktopServices::openUrl(QUrl(address + QStringLiteral("?port=") + port, QUrl::TolerantMode));
}

void WebServerMod::applicationSateChanged(bool foreground)
{
    // The command object is made on the main thread at start-up, never here.
    if (!WebCommond::made())
        return;
    if (foreground)
        WebCommond::getInstace()->startServer();
    else
        WebCommond::getInstace()->stopServer();
}

TavModInterface::ModConfig WebServerMod::getModConfig()
{
    ModConfig config;
    config.name = "webserver";
    config.displayName = QObject::tr("web服务 v2.0").toUtf8().toStdString();
    config.flag = false;
    return config;
}

extern "C" {
TavModInterface *create()
{
    return new WebServerMod;
}

TavModInterface *mod_webserver_create()
{
    return create();
}

void destroy(TavModInterface *module)
{
    delete static_cast<WebServerMod *>(module);
}
}
