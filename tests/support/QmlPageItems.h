#pragma once

#include "qmlboundary.h"
#include "settings/ConfigSettings.h"
#include "softphonemanager/languagemanage.h"
#include "softphonemanager/softphonemanager.h"

#include <QObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariant>

#include <functional>
#include <memory>

// Header only: a page's objects and items by object name, as the page tests reach them. A
// repeater's or a loader's items are no QObject children of anything, so the walk follows the
// item tree too.
namespace pageitems {

inline QObject *findNamed(QObject *object, const QString &name)
{
    if (!object)
        return nullptr;
    if (object->objectName() == name)
        return object;
    QList<QObject *> below = object->children();
    if (auto *item = qobject_cast<QQuickItem *>(object))
        for (QQuickItem *child : item->childItems())
            if (!below.contains(child))
                below << child;
    if (auto *window = qobject_cast<QQuickWindow *>(object))
        below << window->contentItem();
    for (QObject *child : qAsConst(below))
        if (QObject *found = findNamed(child, name))
            return found;
    return nullptr;
}

// The main page loaded as start-up loads it: the types, the boundary's rows before the load, the
// page, the rows after it. The engine's warnings are kept.
class MainPage
{
public:
    // beforeRows sets what the test stands in for (context properties of modules not loaded).
    QQuickWindow *load(const std::function<void(QQmlContext *)> &beforeRows = {})
    {
        SoftPhoneManager::registerqmlType();
        engine = std::make_unique<QQmlApplicationEngine>();
        if (beforeRows)
            beforeRows(engine->rootContext());
        QObject::connect(engine.get(), &QQmlEngine::warnings,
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
        window = engine->rootObjects().size() == 1 ? qobject_cast<QQuickWindow *>(engine->rootObjects().first())
                                                   : nullptr;
        // Without a sign-in page the signed-in view comes at once, once compiled after the load.
        QObject *view = window ? window->findChild<QObject *>(QStringLiteral("mainViewLoader")) : nullptr;
        if (view && view->property("active").toBool())
            QTest::qWaitFor([view] { return view->property("item").value<QObject *>() != nullptr; }, 120000);
        return window;
    }

    void unload()
    {
        window = nullptr;
        engine.reset();
        configSettings.reset();
    }

    QStringList warningTexts() const
    {
        QStringList said;
        for (const QQmlError &warning : warnings)
            said << warning.toString();
        return said;
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<LanguageManage> language;
    std::unique_ptr<ConfigSettings> configSettings;
    QList<QQmlError> warnings;
    QQuickWindow *window = nullptr;
};

// Calls a page function with its arguments (each taken as a QVariant, up to nine) and gives its
// result; an invalid QVariant for a function that returns nothing.
template<typename... Args>
inline QVariant call(QObject *page, const char *function, const Args &...args)
{
    QVariant result;
    if (!QMetaObject::invokeMethod(page, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, QVariant(args))...))
        qWarning("pageitems::call: %s could not be called", function);
    return result;
}

} // namespace pageitems
