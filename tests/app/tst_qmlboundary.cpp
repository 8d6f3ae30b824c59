/*
 * Checks what QmlBoundary exposes to QML, first against two ordered tables and then in a live
 * engine. The table tests pass the row lists to checkRows without applying them. The switch test
 * runs the setup in its two phases and has present() look up rows according to their kind. The
 * last two tests create small QML documents and compare what comes back with C++ objects and
 * values. QML types and meta-types stay registered for the whole process, while context properties
 * and image providers belong to one engine, so tests that build their own engine still share
 * earlier type registrations.
 */
#include "ProfileTestSupport.h"
#include "TestEnvironment.h"

#include "qmlboundary.h"
#include "app/appstate.h"
#include "customized_version/customizedversion.h"
#include "settings/ConfigSettings.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/languagemanage.h"
#include "softphonemanager/softphonemanager.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QtTest>

namespace {
using Kind = QmlBoundary::Kind;
using Condition = QmlBoundary::Condition;
using Phase = QmlBoundary::Phase;

// One table line. The defaults let a short entry such as {T, S, "AppState"} mean a row that always
// applies and is set up before loading; entries that differ spell out the condition, and the phase
// after it. module is null for kinds that are not looked up through a QML import.
struct Expected
{
    Kind kind;
    const char *module;
    const char *name;
    Condition condition = Condition::Always;
    Phase phase = Phase::BeforeLoad;
};

// Goes unchanged into the import statement built by typeResolves, so it has to equal the
// registered module URI exactly.
const char S[] = "com.korvane.softphone";
constexpr Kind T = Kind::Type;
constexpr Kind M = Kind::MetaType;
constexpr Kind C = Kind::ContextProperty;
constexpr Kind I = Kind::ImageProvider;
constexpr Condition Meet = Condition::Meetings;
constexpr Condition Ptt = Condition::MeetingsAndPtt;

// Every registration the interface expects, in order, whichever subsystem builds it.
const QVector<Expected> kTypeTable {
    {T, S, "AppState"},
    {T, S, "AuthInfo"},
    {T, S, "PhoneCall"},
    {T, S, "HttpTransferCall"},
    {T, S, "InstanceMessage"},
    {T, "com.myclass.manager", "Manager"},
    {T, S, "ImageView"},
    {T, "com.korvane.UploadProject", "UploadProject"},
    {T, "com.class.clipboard", "ClipBoard"},
    {T, "com.korvane.pay", "PayData"},
    {T, "com.korvane.pay", "PayResult"},
    {T, S, "SoftPhoneManager"},
    {T, "com.korvane.headdeal", "HeadDeal"},
    {T, "com.korvane.tv", "TvSharePicture"},
    {T, "com.korvane.tv", "TvFetchPicture"},
    {T, "com.korvane.HttpDownFile", "HttpDownFile"},
    {T, S, "ImagePicker"},
    {T, S, "MessageFormat"},
    {T, "com.korvane.http", "HttpHandle"},
    {T, "com.korvane.http", "LoginHeartBeat"},
    {T, S, "PhoneSDK"},
    {T, S, "VideoSurfaceHandle"},
    {T, S, "VersionUpdater"},
    {T, S, "GroupListModel"},
    {T, S, "MessageMedia"},
    {T, S, "CutHandle"},
    {T, S, "DynamicWindow"},
    {T, S, "PixmapItem"},
    {T, S, "OperationLog"},
    {T, S, "ImageCameraHandler"},
    {T, S, "FileManager"},
    {T, S, "DeviceManager"},
    {T, S, "CompanyContactGroupListModel"},
    {T, S, "CompanyContactListModel"},
    {T, S, "NetworkQuality"},
    {T, S, "Mycodeimg"},
    {T, S, "VideoFilter"},
    {T, S, "ItemMouse"},
    {T, S, "MyMenu"},
    {T, S, "MyAction"},
    {T, S, "MySeparator"},
    {T, S, "KVSystemTrayIcon"},
    {T, "com.korvane.call", "CallClass"},
    {T, "com.korvane.pay", "PayThread"},
    {M, nullptr, "SMS_STRUCT"},
    {M, nullptr, "MESSAGE_BODY_TYPE"},
    {T, S, "LocationService"},
};

// A name may occur twice under different kinds: "MeetingRoom" is a QML type and then a meta-type,
// and each needs its own entry. The two configsettings entries come last and belong to the phase
// after loading.
const QVector<Expected> kEngineTable {
    {C, nullptr, "customizedVersion"},
    {C, nullptr, "secretClassification"},
    {C, nullptr, "gConfig"},
    {C, nullptr, "gFile"},
    {C, nullptr, "gUrl"},
    {C, nullptr, "pluginManager"},
    {Kind::ModuleProperty, nullptr, "webCommond"},
    {C, nullptr, "sdkInterface"},
    {I, nullptr, "ScanImageProvider"},
    {I, nullptr, "ImImage"},
    {C, nullptr, "workingDirectory"},
    {C, nullptr, "appState"},
    {M, nullptr, "MeetingRecord", Meet},
    {T, S, "MeetingRoom", Meet},
    {M, nullptr, "MeetingRoom", Meet},
    {M, nullptr, "MeetingRoom::MeetingZone", Meet},
    {M, nullptr, "MeetingRoom::MeetingType", Meet},
    {M, nullptr, "MeetingRoom::CanvaLayoutSize", Meet},
    {M, nullptr, "MeetingRoom::MeetingAVType", Meet},
    {M, nullptr, "MeetingRoom::ConfZoneOrderType", Meet},
    {T, S, "MeetingMember", Meet},
    {T, S, "MemberRequest", Meet},
    {M, nullptr, "MeetingEvent::MsgType", Meet},
    {M, nullptr, "MeetingMember::MemberRole", Meet},
    {M, nullptr, "MeetingMember::MemberState", Meet},
    {M, nullptr, "MeetingMember", Meet},
    {M, nullptr, "QVector<MeetingMember>", Meet},
    {M, nullptr, "MemberRequest", Meet},
    {C, nullptr, "MeetingEngine", Meet},
    {C, nullptr, "MeetingEvent", Meet},
    {T, S, "PTTServiceStatus", Ptt},
    {M, nullptr, "PTTServiceStatus", Ptt},
    {M, nullptr, "PTTStatus", Ptt},
    {M, nullptr, "PttService::PttMod", Ptt},
    {C, nullptr, "PttService", Ptt},
    {T, S, "RemoteDesktop"},
    {M, nullptr, "QQmlListProperty<ServerStatus>"},
    {T, S, "ServerManager"},
    {Kind::Launcher, nullptr, "launcher_init"},
    {C, nullptr, "phoneSettings"},
    {C, nullptr, "cordova"},
    {C, nullptr, "sns_share"},
    {C, nullptr, "svnRevision"},
    {C, nullptr, "languagemanage"},
    {T, "LanguageManage", "LanguageManage"},
    {T, S, "LoginFlag"},
    {C, nullptr, "configsettings", Condition::Always, Phase::AfterLoad},
    {T, "ConfigSettings", "ConfigSettings", Condition::Always, Phase::AfterLoad},
};

// qstrcmp accepts null: two nulls are equal and a null differs from any string, so rows without a
// module need no special case. The kind is compared too because names repeat across kinds.
bool sameEntry(const QmlBoundary::Row &row, const Expected &expected)
{
    return row.kind == expected.kind && qstrcmp(row.module, expected.module) == 0
        && qstrcmp(row.name, expected.name) == 0;
}

// The rows built so far must keep the expected order, modules, conditions and phases.
void checkRows(const QVector<QmlBoundary::Row> &rows, const QVector<Expected> &expected)
{
    // Index of the first table entry still open to a match. It only moves forward, which is what
    // enforces the order.
    int next = 0;
    for (const QmlBoundary::Row &row : rows) {
        // Skipped entries are allowed, so a row list may leave out table entries but not reorder
        // them. If "AppState" (0) is followed by "PhoneCall" (2), next goes from 1 to 3; an
        // "AuthInfo" (1) after that is searched for from 3 on, runs off the end and fails.
        int found = next;
        while (found < expected.size() && !sameEntry(row, expected.at(found)))
            ++found;
        // A failing QVERIFY2 returns from checkRows, so the lookups below never use an index past
        // the end of the table.
        QVERIFY2(found < expected.size(),
                 qPrintable(QStringLiteral("%1 %2: unknown, or out of order").arg(row.module).arg(row.name)));
        QVERIFY2(row.condition == expected.at(found).condition, row.name);
        QVERIFY2(row.phase == expected.at(found).phase, row.name);
        QVERIFY2(row.apply, row.name);
        next = found + 1;
    }
}

// Compiles a one-element document and creates no object, so the type's constructor does not run.
// An unknown module, version or type name leaves the component in an error state and gives false.
bool typeResolves(QQmlEngine &engine, const char *module, const char *name)
{
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import %1 1.0\n%2 {}").arg(module, name).toUtf8(), QUrl());
    return component.isReady();
}

// The application grid's five singletons resolve to objects, and its icons have their provider.
bool launcherPresent(QQmlApplicationEngine &engine)
{
    for (const char *name : {"PackageManager", "ApplicationInfo", "ScreenValues", "System", "Launcher"}) {
        // A singleton cannot be written as an element the way typeResolves does it, so its name is
        // read through a binding. An unknown name leaves the property without an object, and the
        // cast then gives null.
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQml 2.15\nimport com.korvane.qutelauncher 1.0\n"
                                         "QtObject { property var value: %1 }")
                              .arg(QLatin1String(name))
                              .toUtf8(),
                          QUrl());
        QScopedPointer<QObject> object(component.create());
        if (!object || !object->property("value").value<QObject *>())
            return false;
    }
    return engine.imageProvider(QStringLiteral("icon")) != nullptr;
}

// Types and meta-types are looked up in process-wide registries, so a true result may stem from an
// earlier test. Context properties and image providers are looked up in the given engine and show
// what was set on that one.
bool present(QQmlApplicationEngine &engine, const QmlBoundary::Row &row)
{
    switch (row.kind) {
    case Kind::Type:
        return typeResolves(engine, row.module, row.name);
    case Kind::MetaType:
        return QMetaType::type(row.name) != QMetaType::UnknownType;
    case Kind::ContextProperty:
        return engine.rootContext()->contextProperty(QString::fromLatin1(row.name)).isValid();
    case Kind::ImageProvider:
        return engine.imageProvider(QString::fromLatin1(row.name)) != nullptr;
    case Kind::Launcher:
        return launcherPresent(engine);
    case Kind::ModuleProperty:
        return true; // set by its module; the module's own tests check it
    }
    return false;
}

// The expression is pasted into the document as source text. If the document cannot be created,
// the error text is returned in place of the value, so a failed comparison of strings shows the
// cause, and a cast to QObject * gives null.
QVariant evaluate(QQmlApplicationEngine &engine, const QByteArray &expression)
{
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.15\nQtObject { property var value: " + expression + " }", QUrl());
    QScopedPointer<QObject> object(component.create());
    return object ? object->property("value") : QVariant(component.errorString());
}
} // namespace

class TestQmlBoundary : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;

private slots:
    // Setting "appState" brings up the SIP adapter: it stays on loopback, and its IPv6 probe goes to
    // a loopback port where nothing listens.
    void initTestCase()
    {
        // A failure here makes QtTest skip all the test functions, so none of them runs without
        // the adapter settings.
        QVERIFY(m_install.isValid());
        QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
    }

    void typeTableOrder() { checkRows(QmlBoundary::typeRows(), kTypeTable); }
    void engineTableOrder() { checkRows(QmlBoundary::engineRows(), kEngineTable); }

    // Types and meta-types cannot be unregistered, so the switch combinations run from the
    // fewest registrations to the most.
    void rowsFollowTheSwitches_data()
    {
        // The order matters for what a pass proves: were the meetings and push-to-talk case first,
        // its "MeetingRoom" type would still be registered in the later cases and hide a missing
        // registration there.
        QTest::addColumn<bool>("withMeeting");
        QTest::addColumn<bool>("withPtt");
        QTest::newRow("no meetings, push-to-talk switch ignored") << false << true;
        QTest::newRow("meetings without push-to-talk") << true << false;
        QTest::newRow("meetings and push-to-talk") << true << true;
    }

    void rowsFollowTheSwitches()
    {
        QFETCH(bool, withMeeting);
        QFETCH(bool, withPtt);
        const QmlBoundary::Switches switches {withMeeting, withPtt};
        // Runs again for every data row and in contactListsFromQml, so it has to tolerate repeated
        // calls in one process.
        SoftPhoneManager::registerqmlType();
        QQmlApplicationEngine engine;
        LanguageManage language;
        ConfigSettings configSettings;
        const QmlBoundary::Objects objects {&engine, QCoreApplication::instance(), &language, &configSettings};

        QmlBoundary::setUpBeforeLoad(objects, switches);
        for (const QmlBoundary::Row &row : QmlBoundary::typeRows())
            QVERIFY2(present(engine, row), row.name);
        for (const QmlBoundary::Row &row : QmlBoundary::engineRows()) {
            // False for rows of the later phase even when their condition holds: "configsettings"
            // applies always, yet must not be visible at this point.
            const bool expected = row.phase == Phase::BeforeLoad && QmlBoundary::applies(row.condition, switches);
            // Absence is checked for context properties alone, since they start empty with each
            // new engine. The "ConfigSettings" type, for example, is still registered from the
            // first data row when the second one gets here.
            if (expected || row.kind == Kind::ContextProperty)
                QVERIFY2(present(engine, row) == expected, row.name);
        }

        QmlBoundary::setUpAfterLoad(objects, switches);
        // Covers the rows of both phases, so the second step must also leave everything from the
        // first in place.
        for (const QmlBoundary::Row &row : QmlBoundary::engineRows()) {
            if (QmlBoundary::applies(row.condition, switches))
                QVERIFY2(present(engine, row), row.name);
        }
        // present() accepts any valid value; comparing pointers shows that QML gets the very
        // object passed in.
        QCOMPARE(engine.rootContext()->contextProperty(QStringLiteral("configsettings")).value<QObject *>(),
                 &configSettings);
    }

    // The pages create the contact lists themselves.
    void contactListsFromQml()
    {
        // A plain engine without the QmlBoundary setup is enough here, because the types are
        // registered with the process and not with an engine.
        SoftPhoneManager::registerqmlType();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\nimport com.korvane.softphone 1.0\n"
                          "QtObject {\n"
                          "    property QtObject groups: GroupListModel {}\n"
                          "    property QtObject level: CompanyContactListModel {}\n"
                          "    property QtObject crumbs: CompanyContactGroupListModel {}\n"
                          "}",
                          QUrl());
        QScopedPointer<QObject> page(component.create());
        QVERIFY2(page, qPrintable(component.errorString()));
        const QList<QPair<const char *, const char *>> expected {
            {"groups", "GroupListModel"}, {"level", "CompanyContactListModel"}, {"crumbs", "CompanyContactGroupListModel"}};
        for (const auto &entry : expected) {
            // The cast gives null when the property holds no object or one that is not an item
            // model, so it is checked before the model is used.
            auto *model = qobject_cast<QAbstractItemModel *>(page->property(entry.first).value<QObject *>());
            QVERIFY2(model, entry.first);
            QCOMPARE(model->metaObject()->className(), entry.second);
            // Nothing has fed the models yet, so a newly created list has to start without rows.
            QCOMPARE(model->rowCount(), 0);
        }
    }

    void fixedValues()
    {
        QQmlApplicationEngine engine;
        LanguageManage language;
        // The settings object is left out of the list. It is bound in the phase after loading,
        // which this test does not run.
        QmlBoundary::setUpBeforeLoad({&engine, QCoreApplication::instance(), &language}, {});

        const QVariant directory = evaluate(engine, "workingDirectory");
        QCOMPARE(directory.userType(), int(QMetaType::QUrl));
        QCOMPARE(directory.toUrl(), QUrl::fromLocalFile(QCoreApplication::applicationDirPath()));
        QVERIFY(directory.toUrl().isLocalFile());
        QCOMPARE(SoftPhoneManager::instance()->getWorkingDirectory(), QCoreApplication::applicationDirPath());

        // Joining typeof to the value pins the type as well: a numeric property would give
        // "number:6760".
        QCOMPARE(evaluate(engine, "typeof svnRevision + ':' + svnRevision").toString(), QStringLiteral("string:6760"));
        QCOMPARE(evaluate(engine, "languagemanage").value<QObject *>(), &language);
        QCOMPARE(evaluate(engine, "gConfig").value<QObject *>(), SoftPhoneManager::instance());
        QCOMPARE(evaluate(engine, "gFile").value<QObject *>(), FileManager::getInstance());
        QCOMPARE(evaluate(engine, "customizedVersion").value<QObject *>(), CustomizedVersion::instance());
        // Asked before the instace() call below, so that call cannot be what created the object.
        QVERIFY(AppState::existingInstance());
        QCOMPARE(evaluate(engine, "appState").value<QObject *>(), AppState::instace());
        // Calls the method from QML, which also shows that it is invokable there and not just from
        // C++.
        QCOMPARE(evaluate(engine, "languagemanage.getLanguageTypeName('en_US')").toString(), QStringLiteral("English"));
    }
};

FD_TEST_MAIN(TestQmlBoundary)
#include "tst_qmlboundary.moc"
