#pragma once

#include "ApplicationServer.h"
#include "ImCapture.h"
#include "KamailioRegistrar.h"
#include "MosquittoBroker.h"
#include "ProfileTestSupport.h"

#include "korvanephoneimpl/korvanephonesdk.h"
#include "qmlboundary.h"
#include "settings/ConfigSettings.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/languagemanage.h"
#include "softphonemanager/softphonemanager.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>

#include <functional>
#include <memory>

// The main page as start-up loads it, and the servers a signed-in page talks to, for the tests
// of the page and its tabs.
namespace mainpageload {

// The servers of a signed-in page: the SIP registrar, the broker with the capture that plays the
// IM service, and the application server.
struct Servers
{
    KamailioRegistrar registrar {QStringLiteral("sip-secret")};
    std::unique_ptr<MosquittoBroker> broker;
    std::unique_ptr<ImCapture> capture;
    ApplicationServer server;

    // Starts them all, the application server holding `account` (its SIP fields are the
    // registrar's); the default server profile and the SIP adapter then point at them, as
    // start-up leaves them.
    bool start(ApplicationServer::Account account, const char *captureName, int timeoutMs)
    {
        if (!registrar.start() || !startBrokerWithCapture(broker, capture, captureName, timeoutMs))
            return false;
        account.sipPassword = registrar.password();
        account.domain = registrar.domain();
        server.addAccount(account);
        if (!server.start())
            return false;
        QVariantMap profile = profiletest::registrarProfile(registrar);
        profile.insert(QStringLiteral("im_server"), broker->host());
        profile.insert(QStringLiteral("im_server_port"), broker->port());
        profile.insert(QStringLiteral("appServerBaseUrl"), server.url(QStringLiteral("/")).toString());
        if (!profiletest::setDefaultProfile(profile))
            return false;
        SoftPhoneManager::instance()->setDefaultAddress(server.url(QStringLiteral("/")).toString());
        AcccConfig sipAccount;
        PhoneSettings::instance()->getDefaultServerSettings(sipAccount);
        KorvanePhoneSDK::instace()->setAccStore(sipAccount);
        return true;
    }

    void stop()
    {
        capture.reset();
        broker.reset();
    }
};

// One loaded main page: the engine set up by the boundary's rows, its warnings, its window.
struct Page
{
    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<LanguageManage> language;
    std::unique_ptr<ConfigSettings> configSettings;
    QList<QQmlError> warnings;
    QQuickWindow *window = nullptr;

    // "qrc:/main.qml" as start-up loads it; `beforeLoad` may add context properties first.
    // False when the page gave no window.
    bool load(const std::function<void(QQmlContext *)> &beforeLoad = {})
    {
        SoftPhoneManager::registerqmlType();
        engine = std::make_unique<QQmlApplicationEngine>();
        if (beforeLoad)
            beforeLoad(engine->rootContext());
        QObject::connect(engine.get(), &QQmlEngine::warnings, engine.get(),
                         [this](const QList<QQmlError> &w) { warnings << w; });
        language = std::make_unique<LanguageManage>();
        const QmlBoundary::Switches switches {SoftPhoneManager::instance()->withMeeting(),
                                              SoftPhoneManager::instance()->withPtt()};
        QmlBoundary::Objects objects {engine.get(), QCoreApplication::instance(), language.get()};
        QmlBoundary::setUpBeforeLoad(objects, switches);
        engine->load(QUrl(QStringLiteral("qrc:/main.qml")));
        configSettings = std::make_unique<ConfigSettings>();
        objects.configSettings = configSettings.get();
        QmlBoundary::setUpAfterLoad(objects, switches);
        if (engine->rootObjects().size() != 1)
            return false;
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        return window != nullptr;
    }

    QString warningTexts() const
    {
        QStringList said;
        for (const QQmlError &warning : warnings)
            said << warning.toString();
        return said.join(QLatin1Char('\n'));
    }

    void unload()
    {
        window = nullptr;
        engine.reset();
        configSettings.reset();
    }
};

} // namespace mainpageload
