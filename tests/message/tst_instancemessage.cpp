// The messaging facade as QML meets it: created through its registered type and by the main page,
// reset at every sign-in, the push-to-talk page timer, and the functions the web-server module
// calls from its worker threads.

#include "DatabaseTestSupport.h"

#include "contact/contactmanager.h"
#include "database/DataBase.h"
#include "instant_message/abstractimsdk.h"
#include "instant_message/abstractimsdkfactory.h"
#include "loginflag.h"
#include "message/instancemessage.h"
#include "qmlboundary.h"
#include "softphonemanager/softphonemanager.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// One delivery of a signal, as Recorder saw it.
struct Emission
{
    QString name;
    // In the order of the signal's parameters; an empty list for a signal without any.
    QVariantList arguments;
    bool onMainThread;
};

// Records, in order, which of the facade's request signals reached this main-thread object, with
// their arguments and whether they were delivered on the main thread.
class Recorder : public QObject
{
public:
    // Connects the signals up front, so a Recorder has to be created before the call it watches.
    // Declare it after the facade, so that it is destroyed first.
    explicit Recorder(InstanceMessage *facade)
    {
        using F = InstanceMessage;
        record(facade, &F::webOpenChartSignal, "webOpenChartSignal");
        record(facade, &F::webOpenPageSignal, "webOpenPageSignal");
        record(facade, &F::webOpenUrlSignal, "webOpenUrlSignal");
        record(facade, &F::webOpenMeetingPageSignal, "webOpenMeetingPageSignal");
        record(facade, &F::webOpenRepositorySignal, "webOpenRepositorySignal");
        record(facade, &F::dockClickHandler, "dockClickHandler");
        record(facade, &F::updageMeetingList, "updageMeetingList");
        record(facade, &F::updageMeetingMember, "updageMeetingMember");
        record(facade, &F::updagePttList, "updagePttList");
        record(facade, &F::updagePttMember, "updagePttMember");
        record(facade, &F::entryPtt, "entryPtt");
        record(facade, &F::exitPtt, "exitPtt");
        record(facade, &F::getHttpUserImageSignal, "getHttpUserImageSignal");
    }

    QList<Emission> seen() const { return m_seen; }
    // Just the names in order of arrival. Comparing the whole list also catches a signal that came
    // twice or was not expected.
    QStringList names() const
    {
        QStringList out;
        for (const Emission &e : m_seen)
            out << e.name;
        return out;
    }

private:
    // The parameter types are deduced from the signal, so one template serves signals with any
    // number of arguments. For a signal without parameters the pack expands to an empty argument
    // list.
    template<typename... Args>
    void record(InstanceMessage *facade, void (InstanceMessage::*signal)(Args...), const char *name)
    {
        // With this object as context the default connection type applies: an emission on the main
        // thread is recorded at once, one from a worker thread is queued until the event loop
        // runs.
        connect(facade, signal, this, [this, name](Args... args) {
            m_seen << Emission {QString::fromLatin1(name), QVariantList {QVariant::fromValue(args)...},
                                QThread::currentThread() == qApp->thread()};
        });
    }

    QList<Emission> m_seen;
};

// Runs fn to its end on a new thread. The calling thread is blocked meanwhile, so fn must not wait
// for the main thread's event loop, and signals it queues arrive after this returns. A failed
// QVERIFY leaves only this helper; the calling test goes on.
void onWorkerThread(std::function<void()> fn)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(fn)));
    thread->start();
    QVERIFY(thread->wait(30000));
}

// The sign-in of the login page: the number is stored, then the facade is told.
void signIn(InstanceMessage &facade, const QString &phone)
{
    // The order matters: initThis() opens the data of the number stored at that moment.
    SoftPhoneManager::instance()->setPhone(phone);
    facade.initThis();
}

// The lists every sign-in prepares.
QList<SqlQueryModel *> signInLists(const InstanceMessage &f)
{
    // The order is fixed because twoSignIns() compares two of these results element by element.
    // The search and member lists are left out, as they are still null after a sign-in.
    return {f.getGourpList(),
            f.getMessageList(),
            f.getContactList(),
            f.getMatchInputContactList(),
            f.getLocalContactList(),
            f.getAppContacts(),
            f.getApppcContacts(),
            f.getCallrecordList(),
            f.getPhoneCallRecordList(),
            f.getPersonInfoRecordList(),
            f.getFrequentContacts(),
            f.getFriendList(),
            f.getFriendListAcceptDecSort(),
            f.getFriendApplyList(),
            f.getFrequentAppContacts(),
            f.getAllGroupList(),
            f.getcalendarList()};
}

} // namespace

// At most one facade may exist at a time, and getInstance() is null between them. Each test
// therefore creates its own and lets it go before returning; exportedFunctions() checks this at
// its start.
class TestInstanceMessage : public QObject
{
    Q_OBJECT

private slots:
    // The types have to be registered before a QML document imports them.
    void initTestCase() { SoftPhoneManager::registerqmlType(); }

    // Creating the object from QML makes it the instance that getInstance() returns, and
    // destroying it clears that again.
    void createdThroughItsQmlType()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The values property reads four enumerators through the type name, which works only if
        // the enum is exported to QML along with the type.
        component.setData("import QtQml 2.15\nimport com.korvane.softphone 1.0\n"
                          "InstanceMessage { property var values: [InstanceMessage.TEXT, InstanceMessage.GROUP_INVITE,"
                          " InstanceMessage.GROUPID_WAITING, InstanceMessage.SMS_SEND_ERROR] }",
                          QUrl());
        QScopedPointer<QObject> object(component.create());
        // A null object means the inline document failed to load; the message then carries the QML
        // error.
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(InstanceMessage::getInstance(), qobject_cast<InstanceMessage *>(object.data()));
        QCOMPARE(object->property("values").toList(), (QVariantList {1, 16, -2, 13}));
        // Before a sign-in no conversation is chosen and the lists do not exist yet, so QML has to
        // cope with -1 and null.
        QCOMPARE(object->property("filterMsgGroupID").toInt(), -1);
        QCOMPARE(object->property("gourpList").value<QObject *>(), nullptr);
        // Destroyed by hand, ahead of the scope's end, so the cleared instance can be checked.
        object.reset();
        QCOMPARE(InstanceMessage::getInstance(), nullptr);
    }

    // The main page declares the one facade and hands it to the pages as __InstanceMessage.
    void declaredByTheMainPage()
    {
        // The page's types that start-up registers while it sets up the engine.
        for (const QmlBoundary::Row &row : QmlBoundary::engineRows())
            if (row.kind == QmlBoundary::Kind::Type && row.condition == QmlBoundary::Condition::Always)
                row.apply(QmlBoundary::Objects {});
        // Comes after the registrations above, since loading main.qml resolves its imports.
        QQmlApplicationEngine engine;
        engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
        // A page that fails to load leaves this list empty.
        QCOMPARE(engine.rootObjects().size(), 1);
        QObject *root = engine.rootObjects().first();
        auto *facade = root->property("__InstanceMessage").value<InstanceMessage *>();
        QVERIFY(facade);
        QCOMPARE(facade, InstanceMessage::getInstance());
        // The search goes through all levels of children, so a second facade declared deep in a
        // page would be counted too.
        QCOMPARE(root->findChildren<InstanceMessage *>().size(), 1);
    }

    // The arguments serve twice, as input of the call and as the expected arguments of the signal.
    // An empty signal name means that nothing may be emitted.
    void exportedFunctions_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QVariantList>("arguments");
        QTest::newRow("WebOpenChart") << "WebOpenChart"
                                      << "webOpenChartSignal" << QVariantList {"Ann", "1390"};
        QTest::newRow("WebOpenPage") << "WebOpenPage"
                                     << "webOpenPageSignal" << QVariantList {"meeting.qml"};
        QTest::newRow("WebShowWindow") << "WebShowWindow"
                                       << "dockClickHandler" << QVariantList {};
        QTest::newRow("openMeetingPage") << "openMeetingPage"
                                         << "webOpenMeetingPageSignal" << QVariantList {};
        QTest::newRow("openRepository") << "openRepository"
                                        << "webOpenRepositorySignal" << QVariantList {};
        QTest::newRow("openUrl http") << "openUrl"
                                      << "webOpenUrlSignal" << QVariantList {"http://127.0.0.1/a?b=1"};
        // The scheme is matched whatever its case, and the address is handed on as written, not in
        // lower case.
        QTest::newRow("openUrl https") << "openUrl"
                                       << "webOpenUrlSignal" << QVariantList {"HTTPS://example.org/"};
        for (const char *refused : {"file:///etc/passwd", "qrc:/main.qml", "javascript:alert(1)", "", "http://",
                                    "ftp://example.org/x", "/etc/passwd"})
            QTest::newRow(qPrintable(QStringLiteral("openUrl refuses %1").arg(refused)))
                << "openUrl"
                << "" << QVariantList {QString::fromLatin1(refused)};
    }

    // Called on a worker thread, as the web-server module does; QML gets the signal on the main
    // thread. Before the facade exists the same call changes nothing.
    void exportedFunctions()
    {
        QFETCH(QString, function);
        QFETCH(QString, signal);
        QFETCH(QVariantList, arguments);
        // Captured by copy, as it runs on another thread. A missing argument reads as an empty
        // string, so functions without parameters need no special case.
        const auto call = [function, arguments] {
            const QString a = arguments.value(0).toString();
            const QString b = arguments.value(1).toString();
            if (function == "WebOpenChart")
                WebOpenChart(a, b);
            else if (function == "WebOpenPage")
                WebOpenPage(a);
            else if (function == "WebShowWindow")
                WebShowWindow();
            else if (function == "openMeetingPage")
                openMeetingPage();
            else if (function == "openRepository")
                openRepository();
            else if (function == "openUrl")
                openUrl(a);
        };
        // Guards the first call: if an earlier test had left a facade behind, the case without one
        // would not be covered.
        QVERIFY(!InstanceMessage::getInstance());
        onWorkerThread(call);

        InstanceMessage facade;
        Recorder recorder(&facade);
        onWorkerThread(call);
        if (signal.isEmpty()) {
            // There is no signal to wait for, so the event loop gets 200 ms in which a wrongly
            // queued one could still arrive.
            QTest::qWait(200);
            QCOMPARE(recorder.names(), QStringList());
            return;
        }
        // The emission comes from the worker thread, so it is recorded while this macro runs the
        // event loop.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.names(), QStringList {signal}, 10000);
        QCOMPARE(recorder.seen().first().arguments, arguments);
        QVERIFY(recorder.seen().first().onMainThread);
    }

    // The interface's signals reach QML through the facade; the queued ones only once the event
    // loop runs, also when emitted on the main thread.
    void forwardedSignals()
    {
        // The signals are emitted on the adapter and watched on the facade, so a missing
        // connection between the two shows as an empty spy.
        InstanceMessage facade;
        AbstractImSDK *im = AbstractImSdkFactory::getAbstractImSDKInstace();
        QSignalSpy message(&facade, &InstanceMessage::newImMessageRecieved);
        QSignalSpy roomStatus(&facade, &InstanceMessage::createRoomStatus);
        QSignalSpy roomSuccess(&facade, &InstanceMessage::createRoomSuccess);
        QSignalSpy friendEvent(&facade, &InstanceMessage::addFriendAboutMessage);
        QSignalSpy groupId(&facade, &InstanceMessage::messageGroupIdChanged);
        QSignalSpy audio(&facade, &InstanceMessage::audioRecieve);
        QSignalSpy joined(&facade, &InstanceMessage::imRoomNewMemberJoined);
        QSignalSpy location(&facade, &InstanceMessage::requstLocationSig);
        emit im->newImMessageRecieved("a", "body", "b");
        emit im->createRoomStatus("u", "n", true);
        emit im->createRoomSuccess("r", "n", "c");
        emit im->addFriendAboutMessage(2, "f", "t", "hi");
        emit im->messageGroupIdChanged(7);
        emit im->audioRecieve("file:///a.amr");
        emit im->imRoomNewMemberJoined("room@x");
        emit im->requstLocationSig();
        // These four are passed on inside the emit, so they can be checked before the event loop
        // runs. value(0) gives an empty list if nothing came, which fails the comparison instead
        // of reading out of range.
        QCOMPARE(message.value(0), (QVariantList {"a", "body", "b"}));
        QCOMPARE(roomStatus.value(0), (QVariantList {"u", "n", true}));
        QCOMPARE(roomSuccess.value(0), (QVariantList {"r", "n", "c"}));
        QCOMPARE(friendEvent.value(0), (QVariantList {2, "f", "t", "hi"}));
        for (QSignalSpy *queued : {&groupId, &audio, &joined, &location})
            QCOMPARE(queued->count(), 0);
        // The location request was emitted last and queued signals arrive in order, so once it is
        // here the other three are too and need no wait of their own.
        QTRY_COMPARE(location.count(), 1);
        QCOMPARE(groupId.value(0), QVariantList {7});
        QCOMPARE(audio.value(0), QVariantList {"file:///a.amr"});
        QCOMPARE(joined.value(0), QVariantList {"room@x"});
    }

    // Everything happens on the main thread, so the four signals are recorded during the calls, in
    // call order.
    void meetingAndPttRefreshes()
    {
        InstanceMessage facade;
        Recorder recorder(&facade);
        facade.refreshMeetingList();
        facade.refreshMeetingMember();
        facade.refreshPttList();
        facade.refreshPttMember();
        QCOMPARE(recorder.names(),
                 (QStringList {"updageMeetingList", "updageMeetingMember", "updagePttList", "updagePttMember"}));
    }

    // Entering again within the second restarts the wait: one entryPtt, after the last call.
    void entryPttFollowsTheLastEntry()
    {
        // The second call comes 500 ms into the one-second wait, which moves the signal from about
        // 1000 ms to about 1500 ms.
        InstanceMessage facade;
        QSignalSpy entry(&facade, &InstanceMessage::entryPtt);
        facade.entryPttPage();
        QTest::qWait(500);
        facade.entryPttPage();
        QVERIFY(entry.wait(10000));
        // Long enough for a second signal to show up, had each call started a wait of its own.
        QTest::qWait(1500);
        QCOMPARE(entry.count(), 1);
    }

    // The image request needs both an index of 2 and a count above zero: "2, 0" fails on the
    // count, "1, 1" on the index, and both then give exitPtt alone.
    void exitPttPage_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("2, 1") << 2 << 1 << QStringList {"exitPtt", "getHttpUserImageSignal"};
        QTest::newRow("2, 0") << 2 << 0 << QStringList {"exitPtt"};
        QTest::newRow("1, 1") << 1 << 1 << QStringList {"exitPtt"};
    }

    // Without a call controller the release is skipped; a pending entry still fires.
    void exitPttPage()
    {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(QStringList, expected);
        InstanceMessage facade;
        Recorder recorder(&facade);
        // Starts the one-second wait first, so that the exit happens while an entry is pending.
        facade.entryPttPage();
        facade.exitPttPage(index, count);
        QCOMPARE(recorder.names(), expected);
        // The expected list grows by entryPtt at its end: leaving the page does not cancel the
        // wait.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.names(), expected + QStringList {"entryPtt"}, 10000);
    }

    // Each sign-in opens that user's data: the lists keep their objects and lose the previous
    // user's rows, the contact cache holds the new user's contacts only, and the conversation
    // filter keeps its value.
    void twoSignIns()
    {
        // The spy is set up before the first sign-in, because the friend list is requested during
        // it.
        InstanceMessage facade;
        QSignalSpy friendList(AbstractImSdkFactory::getAbstractImSDKInstace(), &AbstractImSDK::friendRequestListSignal);
        signIn(facade, QStringLiteral("13911110001"));
        // The adapter is asked for the whole friend list.
        QCOMPARE(friendList.value(0), QVariantList {QString()});
        // The connection name differs from user to user, which is how the test tells that the
        // second sign-in switched databases.
        const QString first = DatabaseQueue2::instance(false)->connectionName();
        QVERIFY(DataBase::execSql("insert into contacts (name, phone1) values ('First', '1001')"));
        ContactManager::getInstance()->init();
        // The cache is filled in the background after init(), so the name has to be waited for.
        QTRY_COMPARE_WITH_TIMEOUT(ContactManager::getInstance()->getNameById("1001"), QStringLiteral("First"), 20000);

        const QList<SqlQueryModel *> lists = signInLists(facade);
        // Seventeen different pointers: no two getters hand out the same model.
        QCOMPARE(QSet<SqlQueryModel *>(lists.begin(), lists.end()).size(), 17);
        QVERIFY(!lists.contains(nullptr));
        QCOMPARE(facade.getSearchFriendList(), nullptr);
        QCOMPARE(facade.getMemberList(), nullptr);
        // Gives one list a row of the first user, so that the second sign-in has something to
        // clear.
        facade.getContactList()->setQuery("select name, phone1 from contacts");
        QCOMPARE(facade.getContactList()->rowCount(), 1);
        // Lowered by hand, so that finding it raised further down proves the second sign-in did
        // it.
        LoginFlag::instance()->roomRefreshPending = false;

        signIn(facade, QStringLiteral("13911110002"));
        QVERIFY(DatabaseQueue2::instance(false)->connectionName() != first);
        QVERIFY(LoginFlag::instance()->roomRefreshPending);
        // Checked without waiting: the old rows and the cached name must be gone when the sign-in
        // returns, or the new user would briefly see them.
        QCOMPARE(facade.getContactList()->rowCount(), 0);
        QCOMPARE(ContactManager::getInstance()->getNameById("1001"), QString());
        QCOMPARE(facade.getFilterMsgGroupID(), -1);
        const QList<SqlQueryModel *> again = signInLists(facade);
        // The same objects in the same order, so pointers and bindings that QML took at the first
        // sign-in stay valid.
        QCOMPARE(again, lists);
        // The second user's own table is empty; the contact inserted above belongs to the first
        // user's database.
        QCOMPARE(dbtest::count("contacts"), 0);
    }

    // The store announces every call record it writes; without a facade it just stores.
    void callRecordsAnnounceThemselves()
    {
        // Starts from a database without call records, which the absolute counts of 1 and 2 below
        // rely on.
        dbtest::freshUser();
        CALLRECORD_STRUCT record;
        record.phone = QStringLiteral("1001");
        record.start_time = QStringLiteral("2026-12-14 10:00:00");
        DataBase::insertCallrecord(record);
        // Lets posted work from the first insert finish before a facade exists, so it cannot be
        // taken for the announcement of the second.
        QVERIFY(dbtest::flushPosted());
        QCOMPARE(dbtest::count("call_records"), 1);

        InstanceMessage facade;
        QSignalSpy reload(&facade, &InstanceMessage::reloadCallrecordListSignal);
        DataBase::insertCallrecord(record);
        // wait() succeeds only for a signal that arrives after it starts, so the announcement has
        // to come through the event loop and not from inside insertCallrecord().
        QVERIFY(reload.wait(10000));
        // The same record stored twice gives two rows; the store does not merge equal calls.
        QCOMPARE(dbtest::count("call_records"), 2);
    }
};

// The include after it brings in the generated meta-object code, needed here because the Q_OBJECT
// class is defined in a source file and not in a header.
FD_DATABASE_TEST_MAIN(TestInstanceMessage)
#include "tst_instancemessage.moc"
