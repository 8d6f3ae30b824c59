/*
 * Drives the session object AppState and checks it against a real SIP registrar, a push broker and
 * a meeting server that run inside the test. A sign-in starts when a QML AuthInfo item assigns
 * itself to the shared session; the session settles the domain, emits registerToServer, and the
 * outcome comes back through registerResult and the state getters. Rules that need no server are
 * checked on local AppState objects, while the other slots share one session, registrar and QML
 * engine. Settings, the captured log and the session carry over from slot to slot, so a slot sets
 * the saved domain or profile it depends on and compares log counts with care.
 */
#include "DatabaseTestSupport.h"
#include "KamailioRegistrar.h"
#include "LogCapture.h"
#include "MeetingServer.h"
#include "MosquittoBroker.h"
#include "ProfileTestSupport.h"
#include "PushWatcher.h"
#include "SipTestPhone.h"

#include "app/appstate.h"
#include "app/authinfo.h"
#include "korvanephoneimpl/korvanephonesdk.h"
#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"
#include "qmlboundary.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"

#include <QMutex>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSet>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// An upper bound, not a delay: the waits that take it return as soon as their condition holds.
constexpr int kSipTimeoutMs = 20000;

// Counted in the captured log by domainRules, which expects one more such line when no domain was
// saved.
const QString kDomainCritical = QStringLiteral("CRIT ERROR:Domain is different:");

// Waits for a registration result of that outcome; results of earlier accounts may come first.
bool waitForResult(QSignalSpy &results, bool ok)
{
    // Each poll scans the spy from its first entry, so a result that arrived before the call
    // counts too. Callers therefore pass a new spy or clear it before the step whose result they
    // want.
    return QTest::qWaitFor(
        [&] {
            for (const QList<QVariant> &result : qAsConst(results))
                if (result.at(0).toBool() == ok)
                    return true;
            return false;
        },
        kSipTimeoutMs);
}

void saveDomain(const QString &domain)
{
    // Sign-ins write the domain they settled on to this same key, so a test that wants another
    // starting point must set it before it makes its page item.
    SoftPhoneManager::s_setValue(QStringLiteral("domain"), domain);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and the order matters here
// because the session is shared. freshSession expects values that a sign-in changes, so it has to
// stay ahead of the slots that make page items.
class TestAppState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void freshSession();
    void smallStateAndLists();
    void stateReport_data();
    void stateReport();
    void vcardAndPersonalData();
    void itemsWithoutUserIdAreIgnored();
    void domainRules_data();
    void domainRules();
    void pageDeletesItsItem();
    void readersOnOtherThreads();
    void signIn_data();
    void signIn();
    void presenceFollowsTheSignIn();
    void unRegisterAllEndsTheRegistration();
    void signInRegistersWithTheMeetingServer();
    void stopDatabaseClosesTheConnection();

private:
    // An AuthInfo made by a QML page, which assigns it to the session.
    QObject *pageItem(const QByteArray &properties);
    // Signs 1001 in as the login page does; null unless results saw it succeed.
    std::unique_ptr<QObject> signInFirstUser(QSignalSpy &results);

    // The password is repeated as plain text in the page items and in the signIn rows, so it has
    // to be changed in all of them together.
    KamailioRegistrar m_registrar {QStringLiteral("pw-4711")};
    QTemporaryDir m_install;
    // Registered as 1002 for the whole run; unRegisterAllEndsTheRegistration uses it to call 1001
    // from outside.
    SipTestPhone m_peer;
    std::unique_ptr<QQmlEngine> m_engine;
};

void TestAppState::initTestCase()
{
    // Installed before anything else so that the later counts also cover what start-up logs.
    logcapture::install();
    QVERIFY(m_install.isValid());
    QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
    // Lets the phones play and record files instead of using a sound device. It is set before the
    // peer joins and before the adapter is first asked for.
    LibConfig().setValue("Media.useFiles", true);

    QVERIFY(m_registrar.start());
    QVERIFY(m_peer.joinRegistrar(QStringLiteral("1002"), m_registrar, kSipTimeoutMs));

    // The default server profile points at the registrar, and start-up hands it to the adapter.
    QVERIFY(profiletest::setDefaultProfile(profiletest::registrarProfile(m_registrar)));
    AcccConfig account;
    PhoneSettings::instance()->getDefaultServerSettings(account);
    KorvanePhoneSDK::instace()->setAccStore(account);

    // existingInstance only looks, while instace creates the session on first use. Nothing above
    // this line may therefore touch the session, or the check fails.
    QVERIFY(!AppState::existingInstance());
    AppState *session = AppState::instace();
    QCOMPARE(AppState::existingInstance(), session);
    QCOMPARE(AppState::instace(), session);

    QmlBoundary::registerTypes();
    m_engine = std::make_unique<QQmlEngine>();
    // This name is what the page items use in their onCompleted handler. The context does not take
    // ownership of the session, which must outlive the engine.
    m_engine->rootContext()->setContextProperty(QStringLiteral("appState"), session);
}

void TestAppState::cleanupTestCase()
{
    // The engine goes first because its context still refers to the session. The peer's library is
    // released while the registrar still runs, and log capture ends last so that it covers the
    // teardown.
    m_engine.reset();
    m_peer.lib.reset();
    m_registrar.stop();
    logcapture::uninstall();
}

// create() runs Component.onCompleted before it returns, so the session has already taken or
// ignored the item when the caller gets it; spies must exist before this call. The properties are
// pasted into the QML source unescaped, as bindings separated by semicolons. The caller owns the
// item, and a null return means the QML failed, with its errors logged.
QObject *TestAppState::pageItem(const QByteArray &properties)
{
    QQmlComponent component(m_engine.get());
    component.setData("import QtQml 2.15\n"
                      "import com.korvane.softphone 1.0\n"
                      "AuthInfo {\n"
                          + properties
                          + "\n"
                            "    Component.onCompleted: appState.authInfo = this\n"
                            "}\n",
                      QUrl());
    QObject *item = component.create();
    if (!item)
        qWarning() << component.errorString();
    return item;
}

// With no saved domain and none on the item, the session falls back to the default profile's
// domain, which is the registrar's. The caller has to keep the returned item alive as long as it
// needs the user signed in, since deleting it makes the session drop back to its own item.
std::unique_ptr<QObject> TestAppState::signInFirstUser(QSignalSpy &results)
{
    saveDomain(QString());
    std::unique_ptr<QObject> item(pageItem("userid: \"1001\"; passwd: \"pw-4711\""));
    if (!item || !waitForResult(results, true))
        return nullptr;
    return item;
}

void TestAppState::freshSession()
{
    AppState *session = AppState::instace();
    QCOMPARE(session->getGloabeState(), AppState::NOT_REGISTERED);
    QCOMPARE(session->getGloabeStateText(), QStringLiteral("NOT_REGISTERED"));
    // Both values stay at -1 until something reports a quality or a SIP answer; signIn later sees
    // real codes such as 200 here.
    QCOMPARE(session->getSipQuality(), -1);
    QCOMPARE(session->getSipCode(), -1);
    // The adapter started the SIP library on its thread; the session follows its state.
    QTRY_COMPARE_WITH_TIMEOUT(session->getSdkState(), AbstractSoftphoneSDK::ONLINE_STATE, kSipTimeoutMs);
    QCOMPARE(session->getSdkStateText(), QStringLiteral("ONLINE_STATE"));

    // The session holds an AuthInfo of its own before a page assigns one, so readers get
    // placeholder values instead of a null pointer. pageDeletesItsItem relies on the same item
    // coming back.
    const AuthInfo *own = session->getAuthInfo();
    QVERIFY(own);
    QCOMPARE(own->username(), QStringLiteral("Unknown user name"));
    QCOMPARE(own->companyID(), QStringLiteral("000"));
    QCOMPARE(own->companyName(), QStringLiteral("未知"));
    QCOMPARE(own->userTypeName(), QStringLiteral("未知"));
    QVERIFY(own->userid().isEmpty());
    QVERIFY(SoftPhoneManager::instance()->getDefaultDomain().isEmpty());

    // QML reads the states from the type and the session from the context.
    QQmlComponent component(m_engine.get());
    component.setData("import QtQml 2.15\nimport com.korvane.softphone 1.0\n"
                      "QtObject { property int registered: AppState.PH_REGISTERED\n"
                      "           property string user: appState.authInfo.username }\n",
                      QUrl());
    std::unique_ptr<QObject> reader(component.create());
    QVERIFY2(reader, qPrintable(component.errorString()));
    QCOMPARE(reader->property("registered").toInt(), int(AppState::PH_REGISTERED));
    QCOMPARE(reader->property("user").toString(), QStringLiteral("Unknown user name"));
}

void TestAppState::smallStateAndLists()
{
    // A local object, so these changes do not reach the shared session. What goes through
    // SoftPhoneManager is still common to both.
    AppState state;
    QSignalSpy quality(&state, &AppState::sipQualityChanged);
    state.setSipQuality(3);
    state.setSipQuality(3);
    QCOMPARE(quality.count(), 1);
    // Unlike the quality, the SDK state is signalled on every call, even when it is unchanged: two
    // equal calls give two signals here against one above.
    QSignalSpy sdk(&state, &AppState::sdkStateChanged);
    state.setSdkState(AbstractSoftphoneSDK::OFFLINE_STATE);
    state.setSdkState(AbstractSoftphoneSDK::OFFLINE_STATE);
    QCOMPARE(sdk.count(), 2);

    // Adding an address twice keeps a single entry, so one removal clears it. Addresses are
    // compared with their case, and the view names below follow the same two rules.
    state.setMessageTaking(QStringLiteral("1002@voicewire.test"));
    state.setMessageTaking(QStringLiteral("1002@voicewire.test"));
    QVERIFY(state.isMessageTaking(QStringLiteral("1002@voicewire.test")));
    QVERIFY(!state.isMessageTaking(QStringLiteral("1002@VoiceWire.test")));
    state.removeMessageTaking(QStringLiteral("1002@voicewire.test"));
    QVERIFY(!state.isMessageTaking(QStringLiteral("1002@voicewire.test")));

    state.setViewShown(QStringLiteral("main"), true);
    state.setViewShown(QStringLiteral("main"), true);
    QVERIFY(state.viewIsShown(QStringLiteral("main")));
    QVERIFY(!state.viewIsShown(QStringLiteral("Main")));
    state.setViewShown(QStringLiteral("main"), false);
    QVERIFY(!state.viewIsShown(QStringLiteral("main")));

    // A page may pass any number as a state.
    state.setGloabeState(AppState::GlobalState(7));
    QCOMPARE(state.getGloabeStateText(), QString());
    // 125 seconds are 2 times 60 plus 5, hence 2 minutes and 5 seconds in the text.
    state.setGloabeStateUpdateTime(QDateTime::currentDateTime().addSecs(-125));
    QCOMPARE(state.getGloabeStateIntevalTime(), QStringLiteral("2分5秒前"));

    QSignalSpy authed(&state, &AppState::authedChanged);
    // Without a login page the session counts as authenticated from the start, and
    // setAuthed(false) neither changes that nor signals. With one, it starts unauthenticated and
    // signals only real changes: true, true, false gives two signals, and the flag is stored as 1
    // and then 0.
    if (SoftPhoneManager::instance()->noLogInPage()) {
        QVERIFY(state.authed());
        state.setAuthed(false);
        QVERIFY(state.authed());
        QCOMPARE(authed.count(), 0);
    } else {
        QVERIFY(!state.authed());
        state.setAuthed(true);
        state.setAuthed(true);
        QVERIFY(state.authed());
        QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("loginStatu")).toInt(), 1);
        state.setAuthed(false);
        QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("loginStatu")).toInt(), 0);
        QCOMPARE(authed.count(), 2);
    }
}

// For states 0, 1 and 2 the offline codes are 2, 1 and 3, and the online codes are the same plus
// 3: 5, 4 and 6. A state outside that range gives 0. The last row shows that an SDK state other
// than offline, here NOT_CONFIRMED, is reported like online.
void TestAppState::stateReport_data()
{
    QTest::addColumn<int>("sdkState");
    QTest::addColumn<int>("examined");
    QTest::addColumn<int>("code");
    const int offline = AbstractSoftphoneSDK::OFFLINE_STATE;
    const int online = AbstractSoftphoneSDK::ONLINE_STATE;
    QTest::newRow("offline, not registered") << offline << 0 << 2;
    QTest::newRow("offline, registering") << offline << 1 << 1;
    QTest::newRow("offline, registered") << offline << 2 << 3;
    QTest::newRow("offline, out of range") << offline << 9 << 0;
    QTest::newRow("online, not registered") << online << 0 << 5;
    QTest::newRow("online, registering") << online << 1 << 4;
    QTest::newRow("online, registered") << online << 2 << 6;
    QTest::newRow("online, out of range") << online << 9 << 0;
    QTest::newRow("not confirmed, registered") << int(AbstractSoftphoneSDK::NOT_CONFIRMED) << 2 << 6;
}

// The SDK state decides which of the two registration states the report tells; the other one is
// set to something else each time, so that reading the wrong one shows.
void TestAppState::stateReport()
{
    QFETCH(int, sdkState);
    QFETCH(int, examined);
    QFETCH(int, code);
    AppState state;
    QString address, text;
    // There is no report while the user id is empty, even though the state has an AuthInfo of its
    // own.
    QVERIFY(!state.stateReport(&address, &text));

    state.getAuthInfo()->setUserid(QStringLiteral("1001"));
    state.getAuthInfo()->setDomain(QStringLiteral("voicewire.test"));
    state.setSdkState(AbstractSoftphoneSDK::SDK_STATE(sdkState));
    const bool offline = sdkState == AbstractSoftphoneSDK::OFFLINE_STATE;
    // When 1 is examined the other state is 2, otherwise it is 1. For the offline, registered row
    // the SIP state is 2 and the general one 1, so the right reading gives code 3 and the wrong
    // one would give 1.
    const auto other = AppState::GlobalState(examined == 1 ? 2 : 1);
    state.setGloabeSipState(offline ? AppState::GlobalState(examined) : other);
    state.setGloabeState(offline ? other : AppState::GlobalState(examined));

    QVERIFY(state.stateReport(&address, &text));
    QCOMPARE(address, QStringLiteral("1001@voicewire.test"));
    // The code travels as one character whose value is the number, not as a digit: code 6 is
    // QChar(6). presenceFollowsTheSignIn builds its expected payload the same way.
    QCOMPARE(text.size(), 1);
    QCOMPARE(int(text.at(0).unicode()), code);

    // A user id that already holds an at sign is the whole address; the item's own domain is not
    // appended to it.
    state.getAuthInfo()->setUserid(QStringLiteral("1001@other.test"));
    QVERIFY(state.stateReport(&address, &text));
    QCOMPARE(address, QStringLiteral("1001@other.test"));
    state.timerOutSlot();
}

void TestAppState::vcardAndPersonalData()
{
    AppState state;
    QSignalSpy upload(&state, &AppState::uploadVcardInfo);
    QSignalSpy changed(&state, &AppState::vcardInfoChanged);
    const QString card = QStringLiteral("{\"name\":\"安\",\"photo_path\":\"\"}");
    // Setting a card locally saves it and asks for one upload, and an equal card does nothing
    // more. vcardInfoChanged stays silent because it tells of cards taken from the server.
    state.setVcardInfo(card);
    state.setVcardInfo(card);
    QCOMPARE(upload.count(), 1);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(SoftPhoneManager::instance()->getSavedVcardInfo(), card);

    // A card without a photo: the saved one goes back to the server.
    state.vCardInfoRievced(QStringLiteral("{\"name\":\"x\"}"));
    QCOMPARE(upload.count(), 2);
    QCOMPARE(upload.last().at(0).toString(), card);
    const QString withPhoto = QStringLiteral("{\"photo_path\":\"p.jpg\"}");
    state.vCardInfoRievced(withPhoto);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(state.getVcardInfo(), withPhoto);
    // A second object knows the card only through the saved settings, which shows that a received
    // card is stored and not just kept in memory.
    AppState later;
    QCOMPARE(later.getVcardInfo(), withPhoto);

    // A card the JSON check refuses is not taken, whatever photo it names; cards are logged
    // without their secrets.
    const QString twice
        = QStringLiteral("{\"photo_path\":\"a.jpg\",\"photo_path\":\"b.jpg\",\"pwd\":\"card-secret-77\"}");
    // Must stand before the call that logs. Qt Test also fails the test if the expected warning
    // never comes, so this checks the refusal as well.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("received vCard of .* refused"));
    state.vCardInfoRievced(twice);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(state.getVcardInfo(), withPhoto);
    QCOMPARE(SoftPhoneManager::instance()->getSavedVcardInfo(), withPhoto);
    // The refused card still leads to an upload: one from setVcardInfo, one for the card without a
    // photo, and this one make three.
    QCOMPARE(upload.count(), 3);
    QCOMPARE(logcapture::count(QStringLiteral("card-secret-77")), 0);

    state.setPersonalData(QStringLiteral("{\"nick\":\"安\"}"));
    QCOMPARE(state.getPersonalData(), QStringLiteral("{\"nick\":\"安\"}"));
    QCOMPARE(KorvanePhoneSDK::instace()->getPersonalData().value(QStringLiteral("nick")).toString(),
             QStringLiteral("安"));
}

void TestAppState::itemsWithoutUserIdAreIgnored()
{
    AppState *session = AppState::instace();
    AuthInfo *before = session->getAuthInfo();
    // The spies exist before the item is made, because the assignment happens while pageItem runs.
    // An item without a user id and a null pointer must both leave the current item in place and
    // signal nothing.
    QSignalSpy registering(session, &AppState::registerToServer);
    QSignalSpy states(session, &AppState::gloabeStateChanged);
    QSignalSpy infos(session, &AppState::authInfoChanged);
    std::unique_ptr<QObject> item(pageItem("userid: \"\"; passwd: \"pw-4711\""));
    QVERIFY(item);
    session->setAuthInfo(nullptr);
    QCOMPARE(session->getAuthInfo(), before);
    QCOMPARE(registering.count(), 0);
    QCOMPARE(states.count(), 0);
    QCOMPARE(infos.count(), 0);
}

// The rows give the order of precedence: the saved domain, then the one on the item, then the
// default profile's.
void TestAppState::domainRules_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("domain");
    QTest::newRow("saved domain wins") << "saved.test"
                                       << "given.test"
                                       << "saved.test";
    QTest::newRow("saved domain fills an empty one") << "saved.test"
                                                     << ""
                                                     << "saved.test";
    QTest::newRow("given domain when none was saved") << ""
                                                      << "given.test"
                                                      << "given.test";
    QTest::newRow("profile domain when none at all") << ""
                                                     << ""
                                                     << "voicewire.test";
}

// Without a password the adapter registers nothing, so these sign-ins stay at registering.
void TestAppState::domainRules()
{
    QFETCH(QString, saved);
    QFETCH(QString, given);
    QFETCH(QString, domain);
    // Needed for each row, because the row before left its domain saved and that would win over
    // the given one.
    saveDomain(saved);
    // The log keeps growing over the rows, so only the increase is compared: none for the two rows
    // with a saved domain, one for each of the others.
    const int criticals = logcapture::count(kDomainCritical);
    AppState *session = AppState::instace();
    QSignalSpy registering(session, &AppState::registerToServer);
    std::unique_ptr<QObject> item(pageItem("userid: \"1009\"; domain: \"" + given.toUtf8() + "\""));
    QVERIFY(item);

    QCOMPARE(session->getAuthInfo(), item.get());
    // The settled domain is written back to all three places: the item, the default domain that
    // other code reads, and the saved setting.
    QCOMPARE(session->getAuthInfo()->domain(), domain);
    QCOMPARE(SoftPhoneManager::instance()->getDefaultDomain(), domain);
    QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("domain")).toString(), domain);
    QCOMPARE(logcapture::count(kDomainCritical), criticals + (saved.isEmpty() ? 1 : 0));
    QCOMPARE(session->getGloabeState(), AppState::PH_REGISTERING);
    QCOMPARE(session->getGloabeSipState(), AppState::PH_REGISTERING);
    QCOMPARE(registering.count(), 1);
    // In the signal's arguments, index 2 is the user id and index 4 the settled domain.
    QCOMPARE(registering.at(0).at(2).toString(), QStringLiteral("1009"));
    QCOMPARE(registering.at(0).at(4).toString(), domain);

    // The page changes the domain later: readers elsewhere follow.
    session->getAuthInfo()->setDomain(QStringLiteral("later.test"));
    QCOMPARE(SoftPhoneManager::instance()->getDefaultDomain(), QStringLiteral("later.test"));
}

void TestAppState::pageDeletesItsItem()
{
    AppState *session = AppState::instace();
    saveDomain(QString());
    std::unique_ptr<QObject> item(pageItem("userid: \"1010\"; domain: \"page.test\""));
    QVERIFY(item);
    QCOMPARE(SoftPhoneManager::instance()->getDefaultDomain(), QStringLiteral("page.test"));
    QSignalSpy infos(session, &AppState::authInfoChanged);

    // The session must notice that its item was destroyed, since it does not own it. It returns to
    // its own AuthInfo with one signal, and the default domain follows that item. With no user id
    // there is no report, and the timer slot has to cope with that.
    item.reset();
    QCOMPARE(infos.count(), 1);
    AuthInfo *own = session->getAuthInfo();
    QVERIFY(own);
    QCOMPARE(own->username(), QStringLiteral("Unknown user name"));
    QCOMPARE(SoftPhoneManager::instance()->getDefaultDomain(), own->domain());
    QString address, code;
    QVERIFY(!session->stateReport(&address, &code));
    session->timerOutSlot();

    // The own item serves until the next page item arrives.
    own->setDomain(QStringLiteral("own.test"));
    QCOMPARE(SoftPhoneManager::instance()->getDefaultDomain(), QStringLiteral("own.test"));
    // Clears the test domain again, because the session's own item lives on into the next slots.
    own->setDomain(QString());
}

void TestAppState::readersOnOtherThreads()
{
    AppState *session = AppState::instace();
    // Every value the default domain may take during the run. A string read while it is being
    // replaced or freed would very likely fall outside this set.
    QSet<QString> set {QString(), QStringLiteral("voicewire.test"), QStringLiteral("later.test"),
                       QStringLiteral("own.test"), QStringLiteral("page.test")};
    for (int i = 0; i < 40; ++i)
        set.insert(QStringLiteral("d%1.test").arg(i));
    set.insert(SoftPhoneManager::instance()->getDefaultDomain());

    std::atomic<bool> done {false};
    QSet<QString> seen;
    // The set of seen domains belongs to this thread until join returns, so it needs no lock; only
    // the stop flag is shared while both threads run.
    std::thread reader([&] {
        while (!done.load())
            seen.insert(SoftPhoneManager::instance()->getDefaultDomain());
    });
    // Page items replace one another, change their domain, and go away while in use.
    std::unique_ptr<QObject> kept;
    for (int i = 0; i < 40; ++i) {
        saveDomain(QString());
        std::unique_ptr<QObject> item(
            pageItem(QStringLiteral("userid: \"1011\"; domain: \"d%1.test\"").arg(i).toUtf8()));
        QVERIFY(item);
        // The remainder keeps the new name within d0 to d39, which are all in the set: for i = 35,
        // 42 % 40 gives d2.test.
        session->getAuthInfo()->setDomain(QStringLiteral("d%1.test").arg((i + 7) % 40));
        // Each third item is deleted while it is the session's current one. The others move into
        // kept, which destroys the item held there before, one the session has already left.
        if (i % 3 == 0)
            item.reset();
        else
            kept = std::move(item);
    }
    done = true;
    reader.join();
    QVERIFY(!seen.isEmpty());
    for (const QString &domain : qAsConst(seen))
        QVERIFY2(set.contains(domain), qPrintable(domain));
}

void TestAppState::signIn_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("code");
    QTest::newRow("right password") << "1001"
                                    << "pw-4711" << true << 200;
    QTest::newRow("wrong password") << "1001"
                                    << "wrong" << false << 401;
    QTest::newRow("forbidden user") << KamailioRegistrar::forbiddenUser() << "pw-4711" << false << 403;
}

void TestAppState::signIn()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, ok);
    QFETCH(int, code);
    AppState *session = AppState::instace();
    saveDomain(QString());
    QList<int> states;
    // Connected before the item is made, because the registering state is signalled during its
    // creation. The lambda refers to local variables, so the connection is cut below, before they
    // go out of scope and before the second sign-in could add more states.
    const QMetaObject::Connection follow = connect(session, &AppState::gloabeStateChanged, this,
                                                   [&] { states.append(session->getGloabeState()); });
    QSignalSpy results(session, &AppState::registerResult);

    std::unique_ptr<QObject> item(
        pageItem("userid: \"" + user.toUtf8() + "\"; passwd: \"" + password.toUtf8() + "\"; cellphone: \"138\""));
    QVERIFY(item);
    QCOMPARE(session->getAuthInfo()->domain(), m_registrar.domain());
    QVERIFY(results.wait(kSipTimeoutMs));
    disconnect(follow);
    QCOMPARE(results.at(0).at(0).toBool(), ok);
    QCOMPARE(session->getSipCode(), code);
    QCOMPARE(states,
             (QList<int> {AppState::PH_REGISTERING, ok ? AppState::PH_REGISTERED : AppState::NOT_REGISTERED}));
    QCOMPARE(logcapture::count(m_registrar.password()), 0);
    // Searched with its quotes, since the bare word could turn up in an ordinary log line.
    QCOMPARE(logcapture::count(QStringLiteral("\"wrong\"")), 0);
    // The Linux platform carries no call-back request in its launch data.
    QCOMPARE(logcapture::count(QStringLiteral("callBackFromLaunchData")), 0);

    if (code == 401) {
        // The right password again, so that the refused one is not retried behind the next tests.
        results.clear();
        item->setProperty("passwd", m_registrar.password());
        // Assigning the same item again still starts a new registration, now with the corrected
        // password.
        session->setAuthInfo(qobject_cast<AuthInfo *>(item.get()));
        QVERIFY(waitForResult(results, true));
        QTRY_COMPARE(session->getGloabeState(), AppState::PH_REGISTERED);
    }
}

// Signed in, the user is online on the push channel, registered once although SIP and IM both
// report the address, and the session's state goes out every 10 seconds.
void TestAppState::presenceFollowsTheSignIn()
{
    OSProduct *os = OSFactory::get_OS_Instance();
    // Whatever the sign-ins before opened; the adapter does the same when SIP goes.
    os->unInitPushClient();
    MosquittoBroker::Options options;
    options.logSubscriptions = true;
    MosquittoBroker broker(options);
    QVERIFY(broker.start());
    // The profile has to name the broker before the sign-in, and the watcher has to be listening
    // by then, or the online message would be missed.
    QVERIFY(profiletest::setDefaultProfile(profiletest::pushBrokerProfile(broker.port())));
    AcccConfig account;
    PhoneSettings::instance()->getDefaultServerSettings(account);
    PushWatcher watcher("watcher");
    QVERIFY(watcher.start(broker));

    AppState *session = AppState::instace();
    QSignalSpy results(session, &AppState::registerResult);
    const std::unique_ptr<QObject> item = signInFirstUser(results);
    QVERIFY(item);
    const QString uid = QStringLiteral("1001@") + m_registrar.domain();
    QVERIFY(watcher.waitForPresence(uid, QStringLiteral("online"), 1, kSipTimeoutMs));
    // Plays the part of the IM side reporting the address that SIP has already reported. This must
    // not announce the user a second time.
    QVERIFY(QMetaObject::invokeMethod(session, "registerImStatusChanged", Q_ARG(bool, true), Q_ARG(QString, uid)));

    // Character 6 is the code for online and registered, as in the stateReport rows.
    const QByteArray registered = (uid + QLatin1Char(':') + QChar(6)).toUtf8();
    QTRY_VERIFY_WITH_TIMEOUT(watcher.count([&](const PushDelivery &d) {
        return d.topic == "phone-pushebride/appstate/" && d.payload == registered && d.qos == 0;
    }) > 0,
                             3 * kSipTimeoutMs);
    // Checked only after a state message has arrived, which gives a second online message time to
    // show up.
    QCOMPARE(watcher.presences(uid, QStringLiteral("online")), 1);

    os->unInitPushClient();
    QVERIFY(watcher.waitForPresence(uid, QStringLiteral("offline"), 1, kSipTimeoutMs));
    // The broker ends with this slot, so the profile is moved to a closed port to keep later
    // sign-ins from expecting it. The meeting test does the same with its server.
    QVERIFY(profiletest::setDefaultProfile(profiletest::pushBrokerProfile(profiletest::closedLoopbackPort())));
    PhoneSettings::instance()->getDefaultServerSettings(account);
}

// With meetings on, a sign-in registers the meeting client at the default profile's meeting server
// with the user's id and domain.
void TestAppState::signInRegistersWithTheMeetingServer()
{
    QVERIFY(SoftPhoneManager::instance()->withMeeting());
    MeetingServer server;
    QVERIFY(server.start());
    server.grantToken(QStringLiteral("t-meeting"));
    QVERIFY(profiletest::setDefaultProfile(profiletest::meetingServerProfile(server.port())));
    AcccConfig account;
    PhoneSettings::instance()->getDefaultServerSettings(account);

    AppState *session = AppState::instace();
    QSignalSpy results(session, &AppState::registerResult);
    const std::unique_ptr<QObject> item = signInFirstUser(results);
    QVERIFY(item);
    // The token request goes out apart from the SIP registration, so a successful sign-in does not
    // mean it has arrived yet.
    QVERIFY(server.waitForRequests(QStringLiteral("reuest_token"), 1));
    const MeetingServer::Form form = server.form(QStringLiteral("reuest_token"));
    QVERIFY(form.contains({QStringLiteral("uid"), QStringLiteral("1001")}));
    QVERIFY(form.contains({QStringLiteral("domain"), m_registrar.domain()}));
    QCOMPARE(logcapture::count(m_registrar.password()), 0);

    QVERIFY(profiletest::setDefaultProfile(profiletest::meetingServerProfile(profiletest::closedLoopbackPort())));
    PhoneSettings::instance()->getDefaultServerSettings(account);
}

void TestAppState::unRegisterAllEndsTheRegistration()
{
    AppState *session = AppState::instace();
    QSignalSpy results(session, &AppState::registerResult);
    const std::unique_ptr<QObject> item = signInFirstUser(results);
    QVERIFY(item);
    QTRY_COMPARE(session->getGloabeState(), AppState::PH_REGISTERED);

    // Drops the sign-in's results, so that the failure awaited below can only come from after this
    // point.
    results.clear();
    session->unRegisterAll();
    // The state falls at once, without waiting for the registrar; the check after the result makes
    // sure that the late answer does not raise it again.
    QCOMPARE(session->getGloabeState(), AppState::NOT_REGISTERED);
    QVERIFY(waitForResult(results, false));
    QCOMPARE(session->getGloabeState(), AppState::NOT_REGISTERED);

    m_peer.log.clear();
    const int id = m_peer.lib->makeVoiceCall2(QStringLiteral("1001"), QString(), m_peer.accId);
    QVERIFY(id >= 0);
    SipEventLog::Event released;
    QTRY_VERIFY_WITH_TIMEOUT(m_peer.log.find(QStringLiteral("released"), &released), kSipTimeoutMs);
    // The registrar answers 404 because it no longer has a contact for 1001, which proves that the
    // registration ended there and not only in the session.
    QCOMPARE(released.code, 404);
}

void TestAppState::stopDatabaseClosesTheConnection()
{
    dbtest::signIn(QStringLiteral("13800000001"));
    // The name is taken while the connection is open, as the queue gives an empty one afterwards.
    // With it the last check can tell that the connection was also removed from Qt's list.
    const QString name = DatabaseQueue2::instance(false)->connectionName();
    QVERIFY(!name.isEmpty());
    QVERIFY(QSqlDatabase::connectionNames().contains(name));
    AppState::instace()->stopDatabase();
    QVERIFY(DatabaseQueue2::instance(false)->connectionName().isEmpty());
    QVERIFY(!QSqlDatabase::connectionNames().contains(name));
}

FD_DATABASE_TEST_MAIN(TestAppState)
#include "tst_appstate.moc"
