// The contact groups: a refresh fetches "mobile/getContact.do" on the load thread and the rows
// follow, with a placeholder row while it runs and when nothing came.

#include "AppServerReplies.h"
#include "FakeHttpServer.h"
#include "TestEnvironment.h"

#include "contact/contactlistmodel.h"
#include "contact/grouplistmodel.h"
#include "contact/remotegroupgetter.h"
#include "korvanephoneimpl/abstractsoftphonesdk.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

using Reply = FakeHttpServer::Reply;

namespace {
// Path the fake server is asked for; the tests set their replies on it and count its requests.
const QString kGroupPath = QStringLiteral("/mobile/getContact.do");
const QString kLoading = QString::fromUtf8(GroupListModel::kLoadingText);
const QString kNone = QString::fromUtf8(GroupListModel::kNoContactsText);

// Builds a group as the server sends it. The id is a JSON number here, while the model hands it
// out as text, so 9 is later compared with "9".
QJsonObject group(int id, const QString &name, const QJsonArray &contacts = {})
{
    return {{"groupId", id}, {"groupName", name}, {"contacts", contacts}};
}

// Wraps the groups in the "data" member where the getter looks for them; an empty array gives
// {"data":[]}.
QByteArray groups(const QJsonArray &data)
{
    return QJsonDocument(QJsonObject {{"data", data}}).toJson(QJsonDocument::Compact);
}

// Reads the rows through data(), as a view would, so placeholder rows show up in the list just
// like groups.
QStringList names(const GroupListModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row), GroupListModel::NameRole).toString();
    return out;
}

// Every list of names the rows have shown, one entry per insertion.
struct ShownRows
{
    QList<QStringList> shown;
    // rowsInserted is emitted once the rows are in place, so each entry is a complete picture of
    // that moment, including states too short for a polling test to see. The lambda keeps this, so
    // the object must stay where it is while the model can still insert rows.
    ShownRows(GroupListModel &model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model, [this, &model] { shown << names(model); });
    }
};

using Changes = QList<QPair<QString, int>>;

// Makes a record whose name follows from its id, so "7" is shown as "g7" and a test can tell the
// rows apart by name.
GroupInfo groupWithId(const QString &id)
{
    GroupInfo info;
    info.setID(id);
    info.setName("g" + id);
    return info;
}
} // namespace

class TestGroupListModel : public QObject
{
    Q_OBJECT

    FakeHttpServer m_server;

    // Leaves out the cookie requests, which the server records in the same list.
    QList<FakeHttpServer::Request> groupRequests() const { return appserver::requestsTo(m_server, kGroupPath); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
    }

    // Runs before each test function and each data row. Address, phone and tenant are shared by
    // the whole process and are changed by groupUrl() and requestArrivesWhole(), so they are set
    // back here.
    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
        m_server.setRoute("GET", appserver::cookiePath(), appserver::cookieResult("s1"));
        SoftPhoneManager::instance()->setDefaultAddress(m_server.url(QStringLiteral("/")).toString());
        SoftPhoneManager::instance()->setPhone(QStringLiteral("123"), false);
        SoftPhoneManager::s_setValue(QStringLiteral("renterId"), QString());
    }

    void refreshShowsPlaceholderThenGroups()
    {
        // Starts with no permits, so the handler below holds back its answer until the test
        // releases one. This keeps the fetch open for as long as the test wants to look at the
        // placeholder.
        QSemaphore gate;
        m_server.setHandler("GET", kGroupPath, [&gate](const FakeHttpServer::Request &) {
            // The limit keeps the server thread from hanging for good if the test fails before it
            // releases the gate.
            gate.tryAcquire(1, 60000);
            return Reply::json(groups({group(7, "Sales"), group(9, "Support")}));
        });
        GroupListModel model;
        model.startLoad();
        // Checked before any event is processed: the placeholder has to be there as soon as
        // startLoad() returns.
        QCOMPARE(names(model), QStringList {kLoading});
        // The two requests are the one for the cookie and the one for the groups. Once both have
        // arrived, the fetch is waiting at the gate.
        QVERIFY(m_server.waitForRequests(2, 20000));
        QCOMPARE(names(model), QStringList {kLoading});
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(names(model), (QStringList {"Sales", "Support"}), 20000);
        QCOMPARE(model.data(model.index(1), GroupListModel::IdRole).toString(), QStringLiteral("9"));
        QCOMPARE(model.data(model.index(1), GroupListModel::OnlineCountRole).toInt(), 0);

        // The session cookie first, and the group request carries it.
        QCOMPARE(appserver::paths(m_server.requests()),
                 (QStringList {"GET " + appserver::cookiePath(), "GET " + kGroupPath}));
        QVERIFY(groupRequests().at(0).header("Cookie").contains("JSESSIONID=s1"));
        QCOMPARE(groupRequests().at(0).query.toString(), QStringLiteral("phone=123"));

        // A refresh after a finished load loads again.
        gate.release();
        // The permit released just before lets the second answer through without a wait. The old
        // groups must give way to the placeholder at once, which the next line checks.
        model.startLoad();
        QCOMPARE(names(model), QStringList {kLoading});
        QTRY_COMPARE_WITH_TIMEOUT(names(model), (QStringList {"Sales", "Support"}), 20000);
        QCOMPARE(groupRequests().size(), 2);
    }

    // Four bodies that yield no group: an empty list, valid JSON without "data", text that is not
    // JSON, and a repeated "data" key. In the last, the later, empty value is expected to win over
    // the group before it.
    void answersWithoutGroups_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty data") << groups({});
        QTest::newRow("no data") << QByteArray("{\"success\":true}");
        QTest::newRow("not json") << QByteArray("<html>");
        QTest::newRow("data twice") << QByteArray("{\"data\":[{\"groupId\":1}],\"data\":[]}");
    }

    void answersWithoutGroups()
    {
        QFETCH(QByteArray, body);
        m_server.setRoute("GET", kGroupPath, Reply::json(body));
        GroupListModel model;
        // Connected before startLoad(), so that it also counts the placeholder that is inserted
        // during that call.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.startLoad();
        // The first insertion is the loading text and the second the outcome. Waiting for the
        // second makes sure that the answer has been handled before the row is read.
        QVERIFY(QTest::qWaitFor([&] { return inserted.count() == 2; }, 20000));
        QCOMPARE(names(model), QStringList {kNone});
    }

    void members_data()
    {
        QTest::addColumn<QJsonObject>("contact");
        QTest::addColumn<QStringList>("member"); // name, phone, SIP number, head image
        QTest::newRow("full") << QJsonObject {{"nickName", "Ann"}, {"phone", "100"}, {"sipPhone", "s100"}, {"image", "a.png"}}
                              << QStringList {"Ann", "100", "s100", "a.png"};
        // Both an empty nickName and a missing sipPhone fall back to the phone, so "101" appears
        // three times; a missing image stays empty.
        QTest::newRow("no nickName, no sipPhone") << QJsonObject {{"nickName", ""}, {"phone", "101"}}
                                                  << QStringList {"101", "101", "101", ""};
        // With no phone to fall back on, all four values are empty, but the member is still
        // listed.
        QTest::newRow("nothing") << QJsonObject {} << QStringList {"", "", "", ""};
    }

    // Feeds the parser directly, without server or model. The second group has neither an id nor
    // contacts, to show what the defaults are.
    void members()
    {
        QFETCH(QJsonObject, contact);
        QFETCH(QStringList, member);
        const QList<GroupInfo> parsed = RemoteGroupGetter::processContacts(
            groups({group(3, "A", {contact}), QJsonObject {{"groupName", "B"}}}));
        QCOMPARE(parsed.size(), 2);
        QCOMPARE(parsed.at(0).getID(), QStringLiteral("3"));
        // A missing groupId is read as the number 0 and so becomes the text "0", not an empty id.
        QCOMPARE(parsed.at(1).getID(), QStringLiteral("0"));
        QVERIFY(parsed.at(1).getMembers().isEmpty());
        QCOMPARE(parsed.at(0).getMembers().size(), 1);
        const ContactInfo c = parsed.at(0).getMembers().first();
        QCOMPARE((QStringList {c.name, c.phone, c.sipNumber, c.headImage}), member);
        // The contacts in this test carry neither a sex nor a remark, so both fields must stay
        // empty.
        QVERIFY(c.sex.isEmpty() && c.remark.isEmpty());

        GroupInfo first = parsed.at(0);
        ContactListModel *memberModel = first.getP_contactListModel();
        // A second call must return the same model and not build another one, or a view bound to
        // the first would lose its rows.
        QCOMPARE(first.getP_contactListModel(), memberModel);
        QCOMPARE(memberModel->rowCount(), 1);
        // Comes last, after the final use of memberModel.
        first.free();
    }

    // The tenant is added only when it is set and is not "undefined", and a missing slash after
    // the address is filled in. In the "tenant" row the phone "+86 1" becomes %2B86%201 and "r&1"
    // becomes r%261.
    void groupUrl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("renterId");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << "http://h:1/" << "123" << "" << "http://h:1/mobile/getContact.do?phone=123";
        QTest::newRow("no slash") << "http://h:1" << "123" << "" << "http://h:1/mobile/getContact.do?phone=123";
        QTest::newRow("undefined tenant") << "http://h:1/" << "123" << "undefined"
                                          << "http://h:1/mobile/getContact.do?phone=123";
        QTest::newRow("tenant") << "http://h:1/" << "+86 1" << "r&1"
                                << "http://h:1/mobile/getContact.do?phone=%2B86%201&renterId=r%261";
        // Without a phone, the SIP user id of the registered account, "sip77", takes its place.
        QTest::newRow("no phone") << "http://h:1/" << "" << "" << "http://h:1/mobile/getContact.do?phone=sip77";
    }

    void groupUrl()
    {
        QFETCH(QString, address);
        QFETCH(QString, phone);
        QFETCH(QString, renterId);
        QFETCH(QString, url);
        AcccConfig registered;
        // Set for each row, although only the row without a phone is to use it; in the others it
        // shows that a given phone takes precedence.
        registered.sip.userID = QStringLiteral("sip77");
        PhoneSettings::instance()->setCachedAccConfig(registered);
        SoftPhoneManager::instance()->setDefaultAddress(address);
        SoftPhoneManager::instance()->setPhone(phone, false);
        SoftPhoneManager::s_setValue(QStringLiteral("renterId"), renterId);
        // Only the address is built here; no request is sent, so the host "h" need not exist.
        QCOMPARE(RemoteGroupGetter::currentGroupUrl(), url);
    }

    // What the server reads of the request: the values whole, one "/" before the path.
    void requestArrivesWhole()
    {
        m_server.setRoute("GET", kGroupPath, Reply::json(groups({group(1, "G")})));
        SoftPhoneManager::instance()->setPhone(QStringLiteral("+86 13&x"), false);
        SoftPhoneManager::s_setValue(QStringLiteral("renterId"), QStringLiteral("r&1"));
        GroupListModel model;
        model.startLoad();
        QTRY_COMPARE_WITH_TIMEOUT(names(model), QStringList {"G"}, 20000);
        // value(0) gives an empty request if none was recorded, so that the comparisons fail
        // instead of an out-of-range access ending the run.
        const FakeHttpServer::Request sent = groupRequests().value(0);
        QCOMPARE(sent.queryItem("phone"), QStringLiteral("+86 13&x"));
        QCOMPARE(sent.queryItem("renterId"), QStringLiteral("r&1"));
        // Unencoded, "&" in the two values would split the query into four items: the phone up to
        // the "&", "x", renterId=r and "1".
        QCOMPARE(sent.query.queryItems().size(), 2);
    }

    void refreshDuringAFetch()
    {
        // Shared with the handler: its server thread may still be leaving the wait when the test ends.
        auto firstGate = std::make_shared<QSemaphore>();
        // Atomic because the two requests overlap and their handlers may run on different threads.
        auto calls = std::make_shared<std::atomic<int>>(0);
        m_server.setHandler("GET", kGroupPath, [firstGate, calls](const FakeHttpServer::Request &) {
            // Only the first group request is held back. Later ones are answered at once, so the
            // newer fetch can finish while the older one is still open.
            if (++*calls == 1) {
                firstGate->tryAcquire(1, 60000);
                return Reply::json(groups({group(1, "Old")}));
            }
            return Reply::json(groups({group(2, "New")}));
        });
        GroupListModel model;
        // Attached before the first startLoad(), so that no row shown on the way is missed.
        ShownRows rows(model);
        model.startLoad();
        // Cookie and group request have both arrived, so the first fetch is under way when the
        // second refresh comes.
        QVERIFY(m_server.waitForRequests(2, 20000));
        model.startLoad();
        // The first answer is still held back at this point, so "New" can only appear if the
        // refresh does not wait for the old fetch.
        QTRY_COMPARE_WITH_TIMEOUT(names(model), QStringList {"New"}, 20000);
        firstGate->release();
        // The second refresh must start a fetch of its own, and just one.
        QCOMPARE(calls->load(), 2);
        // Only the placeholder stood in between: no false "no contacts", no old groups.
        for (const QStringList &shown : rows.shown)
            QVERIFY2(shown == QStringList {kLoading} || shown == QStringList {"New"}, qPrintable(shown.join(',')));
    }

    // The one test with the real limit: a silent server ends the fetch after the transfer time-out.
    void silentServer()
    {
        m_server.setRoute("GET", kGroupPath, Reply::never());
        GroupListModel model;
        model.startLoad();
        // The wait is longer than elsewhere because the fetch has to run into its own time-out
        // before the row changes.
        QTRY_COMPARE_WITH_TIMEOUT(names(model), QStringList {kNone}, 60000);

        // After the time-out the model must be able to load again; a load still marked as running
        // would block this refresh.
        m_server.setRoute("GET", kGroupPath, Reply::json(groups({group(4, "Back")})));
        model.startLoad();
        QTRY_COMPARE_WITH_TIMEOUT(names(model), QStringList {"Back"}, 20000);
    }

    void destroyedDuringAFetch()
    {
        m_server.setRoute("GET", kGroupPath, Reply::never());
        {
            // The inner scope destroys the model while the server still owes the answer. The test
            // passes if the destructor gets out of the pending fetch and the run goes on.
            GroupListModel model;
            model.startLoad();
            QVERIFY(m_server.waitForRequests(2, 20000));
        }
        // The cookie request is also cut short.
        m_server.clearRequests();
        // Now the server is silent one step earlier. The request list was cleared just before, so
        // the wait for one request below means the new cookie request.
        m_server.setRoute("GET", appserver::cookiePath(), Reply::never());
        {
            GroupListModel model;
            model.startLoad();
            QVERIFY(m_server.waitForRequests(1, 20000));
        }
        // The group request needs the cookie, so a load that is ended while waiting for it must
        // not send one.
        QCOMPARE(groupRequests().size(), 0);
    }

    void presence_data()
    {
        QTest::addColumn<Changes>("changes");
        QTest::addColumn<QList<int>>("online"); // per row: ids 1, 2, 1
        QTest::newRow("one online") << Changes {{"1", 16}} << QList<int> {1, 0, 0};
        // The count goes 1, 2 and back to 1 for id 2, so one member remains online.
        QTest::newRow("online twice, one leaves") << Changes {{"2", 16}, {"2", 16}, {"2", 0}} << QList<int> {0, 1, 0};
        // A status other than 16 takes one off, but the count stops at 0. The following 16 then
        // gives 1; if the count had gone to -1, the result would be 0.
        QTest::newRow("never below zero") << Changes {{"1", 5}, {"1", 16}} << QList<int> {1, 0, 0};
        QTest::newRow("unknown id") << Changes {{"3", 16}} << QList<int> {0, 0, 0};
    }

    // Two rows share the id "1", and the expected counts show that a change goes to the first of
    // them only.
    void presence()
    {
        QFETCH(Changes, changes);
        QFETCH(QList<int>, online);
        GroupListModel model;
        // The list overload of the slot sets the rows directly, so no server is involved; the
        // overload with an id and a status then changes the counts.
        model.groupDataChangedSlot(QList<GroupInfo> {groupWithId("1"), groupWithId("2"), groupWithId("1")});
        for (const auto &change : changes)
            model.groupDataChangedSlot(change.first, change.second);
        QList<int> counts;
        for (int row = 0; row < model.rowCount(); ++row)
            counts << model.data(model.index(row), GroupListModel::OnlineCountRole).toInt();
        QCOMPARE(counts, online);
    }

    // The telephony interface reports groups and presence changes with the group records; queued,
    // as its thread is not the model's.
    void telephonyGroupSignals()
    {
        AbstractSoftphoneSDK sdk;
        GroupListModel model;
        // Signal and slot both have two overloads, so each has to be picked by its parameters.
        // Queued delivery copies the arguments into an event, which requires the group list to be
        // a type known to QMetaType.
        QVERIFY(connect(&sdk, qOverload<QList<GroupInfo>>(&AbstractSoftphoneSDK::groupDataChanged), &model,
                        qOverload<QList<GroupInfo>>(&GroupListModel::groupDataChangedSlot), Qt::QueuedConnection));
        QVERIFY(connect(&sdk, qOverload<QString, int>(&AbstractSoftphoneSDK::groupDataChanged), &model,
                        qOverload<QString, int>(&GroupListModel::groupDataChangedSlot), Qt::QueuedConnection));
        QSignalSpy groupsSent(&sdk, qOverload<QList<GroupInfo>>(&AbstractSoftphoneSDK::groupDataChanged));
        GroupInfo sales = groupWithId("7");
        sales.setCount(QStringLiteral("3"));
        sdk.notifyGroupDataChanged(QList<GroupInfo> {sales, groupWithId("8")});
        // Posted after the list, and queued events for one receiver keep their order. The row with
        // id "8" therefore exists when its presence change arrives.
        sdk.notifyGroupDataChanged(QStringLiteral("8"), 16);
        // The spy records during the emit itself, so it can be read at once, while the model gets
        // its rows only when the event loop runs.
        QCOMPARE(groupsSent.count(), 1);
        QCOMPARE(groupsSent.first().first().value<QList<GroupInfo>>().size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(names(model), (QStringList {"g7", "g8"}), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(model.data(model.index(1), GroupListModel::OnlineCountRole).toInt(), 1, 20000);
        QCOMPARE(model.data(model.index(0), 260).toString(), QStringLiteral("3"));
    }

    void roles()
    {
        GroupListModel model;
        GroupInfo info = groupWithId("5");
        info.setCount(QStringLiteral("12"));
        model.groupDataChangedSlot(QList<GroupInfo> {info});
        const QModelIndex row = model.index(0);
        // The roles are written as numbers on purpose here, so that renumbering them in the model
        // is noticed. Custom roles start after Qt::UserRole, which is 256, so the name is 257 and
        // the id 258.
        QCOMPARE(model.data(row, 257).toString(), QStringLiteral("g5"));
        QCOMPARE(model.data(row, 258).toString(), QStringLiteral("5"));
        QCOMPARE(model.data(row, 260).toString(), QStringLiteral("12"));
        QCOMPARE(model.data(row, 261).toString(), QStringLiteral("nameStr"));
        QCOMPARE(model.data(row, 262).toString(), QStringLiteral("nameStr"));
        QCOMPARE(model.roleNames().value(261), QByteArray("member"));
    }
};

// The .moc file is included after the class because a Q_OBJECT class defined in a .cpp file needs
// its generated code in the same translation unit.
FD_TEST_MAIN(TestGroupListModel)
#include "tst_grouplistmodel.moc"
