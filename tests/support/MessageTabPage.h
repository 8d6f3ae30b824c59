#pragma once

#include "ApacheWebDav.h"
#include "QmlPageItems.h"

#include "message/instancemessage.h"
#include "qmlboundary.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>

#include <memory>

// Header only, for the chat page tests (they link fd_qmlboundary): the message tab alone in a
// window, with its own facade and message format, in an engine set up by the boundary's own rows.
// The rows the chat pages read: the types, the chat image provider, the configuration, the user's
// files and the session; modules' context objects, meetings and the web bridge stay out.
class MessageTabPage
{
public:
    // Nothing on failure; the reason in error.
    QQuickWindow *load(QString *error)
    {
        SoftPhoneManager::registerqmlType();
        engine = std::make_unique<QQmlApplicationEngine>();
        QObject::connect(engine.get(), &QQmlEngine::warnings, [this](const QList<QQmlError> &w) { warnings << w; });
        const QStringList wanted {"customizedVersion", "gConfig",  "gFile",        "gUrl",
                                  "ImImage",           "appState", "phoneSettings"};
        for (const QmlBoundary::Row &row : QmlBoundary::engineRows()) {
            const bool type = row.kind == QmlBoundary::Kind::Type || row.kind == QmlBoundary::Kind::MetaType;
            if (row.condition == QmlBoundary::Condition::Always && row.phase == QmlBoundary::Phase::BeforeLoad
                && (type || wanted.contains(QString::fromLatin1(row.name))))
                row.apply({engine.get(), QCoreApplication::instance()});
        }
        QQmlComponent component(engine.get());
        component.setData("import QtQuick 2.15\n"
                          "import QtQuick.Window 2.15\n"
                          "import com.korvane.softphone 1.0\n"
                          "Window {\n"
                          "    width: 900; height: 700; visible: true\n"
                          "    property alias tab: tab\n"
                          "    property alias facade: facade\n"
                          "    InstanceMessage { id: facade; objectName: 'instanceMessage' }\n"
                          "    MessageFormat { id: format; objectName: '__msgfmt' }\n"
                          "    MessageTab { id: tab; objectName: 'messagePane'; anchors.fill: parent\n"
                          "                 instanceMessage: facade; messageFormat: format; windowActive: active }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/messagetabpage.qml")));
        root.reset(component.create());
        if (!root) {
            *error = component.errorString();
            return nullptr;
        }
        facade()->initThis();
        return window();
    }

    // The window closed and everything deleted, the engine last.
    void unload()
    {
        if (window())
            window()->close();
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        engine.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(root.get()); }
    QObject *tab() const { return root->property("tab").value<QObject *>(); }
    InstanceMessage *facade() const { return root->property("facade").value<InstanceMessage *>(); }
    QObject *named(const QString &name) const { return pageitems::findNamed(root.get(), name); }

    QStringList warningTexts() const
    {
        QStringList said;
        for (const QQmlError &warning : warnings)
            said << warning.toString();
        return said;
    }

    // File and voice messages are uploaded to the drive with its login; the upload worker takes
    // the endpoint and account as they are at the first such message.
    static void uploadTo(const ApacheWebDav &dav)
    {
        ProfileConfig profile = PhoneSettings::instance()->getDefaultProfileConfig();
        profile.appServerBaseUrl = QStringLiteral("http://127.0.0.1:%1/mobile/").arg(dav.port());
        profile.imServer.userID = dav.user();
        profile.imServer.userPWD = dav.password();
        PhoneSettings::instance()->setDefaultProfileConfig(profile);
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<QObject> root;
    QList<QQmlError> warnings;
};
