// The company directory: each answer of the directory pages becomes the rows of one level and the
// breadcrumb above it.

#include "AppServerReplies.h"
#include "FakeHttpServer.h"
#include "TestEnvironment.h"

#include "message/instancemessage.h"
#include "model/companycontactgrouplistmodel.h"
#include "model/companycontactlistmodel.h"
#include "model/companycontactmanager.h"
#include "softphonemanager/softphonemanager.h"
#include "softphonemanager/urlmanager.h"
#include "tv/httphandle.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using Reply = FakeHttpServer::Reply;
using Roles = CompanyContactListModel::Roles;

namespace {
// Text expected in the group name column of the placeholder row. Taking it from the manager's own
// constant keeps the expectations in step when the wording changes.
const QString kNone = QString::fromUtf8(CompanyContactManager::kNoContactsText);

// QJsonObject holds each key once, so an answer that repeats a member cannot be built through this
// helper and has to be written as raw bytes.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Entry of the "data" array. Its key names differ from those of childGroup(), so the two builders
// cannot be swapped.
QJsonObject topGroup(int id, const QString &name)
{
    return {{"groupId", id}, {"groupName", name}};
}

QJsonObject childGroup(int id, const QString &name, int father)
{
    return {{"id", id}, {"m_group_name", name}, {"m_father_group_id", father}};
}

// Defaults derive from the id: person(31) has name P31, phone 13931, app number app31 and picture
// img31. The extra fields go into phoneUser and replace defaults of the same key, so an "image"
// passed here lands inside phoneUser and leaves the outer one untouched.
QJsonObject person(int id, const QJsonObject &fields = {})
{
    QJsonObject user {{"id", id},
                      {"cot_name", "P" + QString::number(id)},
                      {"cot_phone", "139" + QString::number(id)},
                      {"app_number", "app" + QString::number(id)},
                      {"cot_type", 1}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        user.insert(it.key(), it.value());
    return {{"image", "img" + QString::number(id)}, {"phoneUser", user}};
}

// "key|groupid|fatherid|groupname|isopen" of each row.
QStringList rows(const CompanyContactListModel &model)
{
    // A department reads "0|21|5|Dept|0" and a person "1|31|-1||-1". Empty columns stay in the
    // text, and a role that returns an invalid variant looks the same as an empty string here.
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex i = model.index(row);
        out << QStringList {model.data(i, Roles::KeyRole).toString(),    model.data(i, Roles::GroupIdRole).toString(),
                            model.data(i, Roles::FatherIdRole).toString(), model.data(i, Roles::GroupNameRole).toString(),
                            model.data(i, Roles::IsOpenRole).toString()}
                   .join('|');
    }
    return out;
}

// "groupid:groupname" of each breadcrumb entry.
QStringList crumbs(const CompanyContactGroupListModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row), CompanyContactGroupListModel::GroupIdRole).toString() + ':'
                + model.data(model.index(row), CompanyContactGroupListModel::GroupNameRole).toString();
    return out;
}

// Loads an answer holding just person 8 and reads one role of its row. The reload happens on every
// call, so anything stored in the manager beforehand, such as head data, has to survive it to show
// up. With another row count the returned text tells why the comparison failed.
QVariant personRole(CompanyContactManager &manager, const QJsonObject &fields, int role)
{
    manager.reloadData(QString::fromUtf8(json({{"phones", QJsonArray {person(8, fields)}}})));
    CompanyContactListModel *model = manager.companyContactListModel();
    return model->rowCount() == 1 ? model->data(model->index(0), role) : QVariant(QStringLiteral("no single row"));
}
} // namespace

// Data-driven tests pair a _data() function with the test of the same name, and QFETCH finds each
// value by its column name. The earlier tests call CompanyContactManager directly and check the
// models straight after the call. The later ones go through InstanceMessage, where answers arrive
// by HTTP or are read aside, so they wait on the event loop. Each test function run builds its own
// manager or facade, so rows and breadcrumbs do not carry over.
class TestCompanyContact : public QObject
{
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("expectedRows");
        QTest::addColumn<QStringList>("expectedCrumbs");
        QTest::addColumn<QList<int>>("signalled");
        // The breadcrumb that answers() sets up before each case; expecting it means the answer
        // must leave the breadcrumb alone.
        const QStringList kept {"1:Top"};
        // A single top group is not listed as a row. It replaces the breadcrumb, and its id is
        // signalled so that the caller can ask for its children.
        QTest::newRow("one top group") << json({{"success", true}, {"data", QJsonArray {topGroup(5, "Company")}}})
                                       << QStringList() << QStringList {"5:Company"} << QList<int> {5};
        // Several top groups become rows, clear the breadcrumb and send no signal. An empty object
        // in "data" still gives a row, with zeros and no name, unlike the empty objects in the
        // next case.
        QTest::newRow("three top groups")
            << json({{"data", QJsonArray {topGroup(11, "A"), topGroup(12, "B"), QJsonObject {}}}})
            << QStringList {"0|11|0|A|0", "0|12|0|B|0", "0|0|0||0"} << QStringList() << QList<int>();
        // The empty "data" array must not touch the breadcrumb, and the empty group and person are
        // dropped because real rows stand beside them. Groups come before people.
        QTest::newRow("a level") << json({{"data", QJsonArray {}},
                                          {"childGroups", QJsonArray {childGroup(21, "Dept", 5), QJsonObject {}}},
                                          {"phones", QJsonArray {person(31), QJsonObject {}}}})
                                 << QStringList {"0|21|5|Dept|0", "1|31|-1||-1"} << kept << QList<int>();
        QTest::newRow("success false is read all the same")
            << json({{"success", false}, {"error", "e1"}, {"errorStr", "bad"}, {"childGroups", QJsonArray {childGroup(22, "D", 5)}}})
            << QStringList {"0|22|5|D|0"} << kept << QList<int>();
        // Lists that hold entries but nothing usable give one placeholder row, not one for each
        // list.
        QTest::newRow("only empty objects")
            << json({{"childGroups", QJsonArray {QJsonObject {}}}, {"phones", QJsonArray {QJsonObject {}}}})
            << QStringList {"0|-1|-1|" + kNone + "|-1"} << kept << QList<int>();
        QTest::newRow("people without phoneUser")
            << json({{"phones", QJsonArray {QJsonObject {{"image", "x"}}, QJsonObject {{"phoneUser", QJsonObject {}}}}}})
            << QStringList {"0|-1|-1|" + kNone + "|-1"} << kept << QList<int>();
        // Without any list there is no placeholder either: the old row goes and the model ends up
        // empty.
        QTest::newRow("nothing at all") << json({{"success", true}}) << QStringList() << kept << QList<int>();
        QTest::newRow("not json") << QByteArray("<html>oops</html>") << QStringList() << kept << QList<int>();
        // The group in the first array must not show. The second array is empty, so no placeholder
        // is expected.
        QTest::newRow("a member named twice")
            << QByteArray("{\"childGroups\":[{\"id\":1}],\"childGroups\":[]}") << QStringList() << kept << QList<int>();
    }

    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, expectedRows);
        QFETCH(QStringList, expectedCrumbs);
        QFETCH(QList<int>, signalled);
        CompanyContactManager manager;
        // A page that stood on one level below the top.
        manager.loadDataToGroupModel(1, QStringLiteral("Top"));
        // Puts one old row in place, so that cases expecting no rows prove that the answer cleared
        // it.
        manager.reloadData(QString::fromUtf8(json({{"childGroups", QJsonArray {childGroup(2, "Old", 1)}}})));
        QCOMPARE(rows(*manager.companyContactListModel()).size(), 1);

        // The spies are made after the setup, which keeps the setup's own reload out of the
        // counts.
        QSignalSpy groupId(&manager, &CompanyContactManager::getGroupIdSuccessSignal);
        QSignalSpy listLayout(manager.companyContactListModel(), &QAbstractItemModel::layoutChanged);
        manager.reloadData(QString::fromUtf8(answer));
        QCOMPARE(rows(*manager.companyContactListModel()), expectedRows);
        QCOMPARE(crumbs(*manager.companyContactGroupListModel()), expectedCrumbs);
        // Collecting the ids checks number and value at once: an empty expected list means the
        // signal must not be sent.
        QList<int> ids;
        for (const QList<QVariant> &args : groupId)
            ids << args.at(0).toInt();
        QCOMPARE(ids, signalled);
        // Views follow every answer, the refused ones too.
        QCOMPARE(listLayout.count(), 1);
    }

    void personFields_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("name") << QJsonObject {} << int(Roles::NameRole) << QVariant("P8");
        // The empty string replaces the default P8, and the name then falls back to cot_phone,
        // "139" followed by "8".
        QTest::newRow("empty name") << QJsonObject {{"cot_name", ""}} << int(Roles::NameRole) << QVariant("1398");
        QTest::newRow("department") << QJsonObject {{"cot_department", "Sales"}, {"cot_honor", "Manager"}}
                                    << int(Roles::DepartmentRole) << QVariant("Sales/Manager");
        // The separator stays even when both department and honor are missing.
        QTest::newRow("no department") << QJsonObject {} << int(Roles::DepartmentRole) << QVariant("/");
        // The picture comes from beside phoneUser, so the "inner" value placed within it must be
        // ignored.
        QTest::newRow("picture of the entry") << QJsonObject {{"image", "inner"}} << int(Roles::PicNameRole)
                                              << QVariant("img8");
        QTest::newRow("presence") << QJsonObject {} << int(Roles::PresenseRole) << QVariant(1);
        // PhoneRole gives app_number, while PhoneNumRole in the next case gives cot_phone.
        QTest::newRow("phone") << QJsonObject {} << int(Roles::PhoneRole) << QVariant("app8");
        QTest::newRow("phone number") << QJsonObject {} << int(Roles::PhoneNumRole) << QVariant("1398");
        QTest::newRow("sip") << QJsonObject {{"m_user", "s8"}} << int(Roles::SipNumRole) << QVariant("s8");
        QTest::newRow("work") << QJsonObject {{"m_work_number", "w8"}} << int(Roles::WorkNumRole) << QVariant("w8");
        QTest::newRow("email") << QJsonObject {{"m_email", "e@x"}} << int(Roles::EmailRole) << QVariant("e@x");
        QTest::newRow("gender") << QJsonObject {{"cot_sex", "G"}} << int(Roles::GenderRole) << QVariant("G");
        QTest::newRow("list id") << QJsonObject {} << int(Roles::ListIdRole) << QVariant("8");
        // An invalid variant as the expected value means that data() must return nothing for this
        // role.
        QTest::newRow("no role 273") << QJsonObject {} << 273 << QVariant();
    }

    void personFields()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(int, role);
        QFETCH(QVariant, value);
        CompanyContactManager manager;
        const QVariant got = personRole(manager, fields, role);
        // Validity is compared first because an invalid variant converts to an empty string and
        // would pass for an empty value.
        QCOMPARE(got.isValid(), value.isValid());
        if (value.isValid())
            QCOMPARE(got.toString(), value.toString());
    }

    void presenceFromHeadLists_data()
    {
        QTest::addColumn<QStringList>("phones");
        QTest::addColumn<QStringList>("presences");
        QTest::addColumn<int>("presense");
        // The two lists are matched by position, and person 8 is looked up by its app number,
        // app8. With nothing stored the presence is 1.
        QTest::newRow("none stored") << QStringList() << QStringList() << 1;
        QTest::newRow("stored 2 wins") << QStringList {"x", "app8"} << QStringList {"0", "2"} << 2;
        QTest::newRow("latest wins") << QStringList {"app8", "app8"} << QStringList {"2", "3"} << 3;
        // Text that is not a number yields 0, not the 1 used when nothing is stored.
        QTest::newRow("not a number") << QStringList {"app8"} << QStringList {"online"} << 0;
        // app8 stands at index 1, but the presences end at index 0, so nothing is stored for it
        // and the presence stays 1.
        QTest::newRow("shorter list ends the walk") << QStringList {"x", "app8"} << QStringList {"2"} << 1;
    }

    void presenceFromHeadLists()
    {
        QFETCH(QStringList, phones);
        QFETCH(QStringList, presences);
        QFETCH(int, presense);
        CompanyContactManager manager;
        QStringList images;
        // One image for each phone, so that the presence list is the only one that can be shorter.
        for (int i = 0; i < phones.size(); ++i)
            images << QStringLiteral("h.png");
        // Stored before any row exists: the presence has to be applied when personRole() loads the
        // person afterwards.
        manager.loadImage(phones, images, presences);
        QCOMPARE(personRole(manager, {}, Roles::PresenseRole).toInt(), presense);
        // The stored picture does not replace the row's.
        QCOMPARE(personRole(manager, {}, Roles::PicNameRole).toString(), QStringLiteral("img8"));
    }

    void breadcrumbTruncation_data()
    {
        // n is the number of entries kept from the start, not an index or a group id. Of four
        // entries, 2 keeps a and b, 5 exceeds the length and keeps all, and 0 empties the
        // breadcrumb.
        QTest::addColumn<int>("n");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("remove(2)") << 2 << QStringList {"1:a", "2:b"};
        QTest::newRow("remove(5)") << 5 << QStringList {"1:a", "2:b", "3:c", "4:d"};
        QTest::newRow("remove(0)") << 0 << QStringList();
    }

    void breadcrumbTruncation()
    {
        QFETCH(int, n);
        QFETCH(QStringList, left);
        CompanyContactManager manager;
        const QStringList names {"a", "b", "c", "d"};
        for (int i = 0; i < names.size(); ++i)
            manager.loadDataToGroupModel(i + 1, names.at(i));
        // Made after the entries are added, so only the notification from remove() counts. One is
        // expected even for remove(5), which drops nothing.
        QSignalSpy layout(manager.companyContactGroupListModel(), &QAbstractItemModel::layoutChanged);
        manager.remove(n);
        QCOMPARE(crumbs(*manager.companyContactGroupListModel()), left);
        QCOMPARE(layout.count(), 1);
        // After remove(0) there is no first row, the index is invalid and the role check is
        // skipped.
        const QModelIndex first = manager.companyContactGroupListModel()->index(0);
        if (first.isValid())
            QVERIFY(!manager.companyContactGroupListModel()->data(first, 259).isValid());
    }

    void contactByPhone()
    {
        CompanyContactManager manager;
        CompanyContactListModel::CompanyContactStr found;
        QVERIFY(!manager.companyContactListModel()->getContactByPhone(QStringLiteral("app8"), found));
        // Persons 8 and 9 share the number app8. The lookup must return the earlier row,
        // recognised by gender G and by groupid, which holds the person's id on such rows.
        manager.reloadData(QString::fromUtf8(
            json({{"phones", QJsonArray {person(7), person(8, {{"cot_sex", "G"}}), person(9, {{"app_number", "app8"}})}}})));
        QVERIFY(manager.companyContactListModel()->getContactByPhone(QStringLiteral("app8"), found));
        QCOMPARE(found.gender, QStringLiteral("G"));
        QCOMPARE(found.groupid, 8);
        QVERIFY(!manager.companyContactListModel()->getContactByPhone(QStringLiteral("app1"), found));
    }

    // The pages' order: the top-level request, the single top group's children on the signal,
    // every answer handed to the facade.
    void browseWithThePagesRequests()
    {
        FakeHttpServer server;
        server.setRoute("POST", appserver::cookiePath(), appserver::cookieResult("s9"));
        server.setRoute("POST", "/mobile/getContact.do",
                        Reply::json(json({{"success", true}, {"data", QJsonArray {topGroup(5, "Company")}}})));
        server.setRoute("POST", "/mobile/getDetailContacts.do",
                        Reply::json(json({{"success", true},
                                          {"childGroups", QJsonArray {childGroup(21, "Dept", 5)}},
                                          {"phones", QJsonArray {person(31)}}})));
        QVERIFY(server.start());
        // Has to precede the requests below, since the addresses taken from UrlManager must lead
        // to the fake server.
        SoftPhoneManager::instance()->setDefaultAddress(server.url(QStringLiteral("/")).toString());

        InstanceMessage facade;
        HttpHandle top;
        HttpHandle level;
        const auto handOver = [&facade](int code, const QString &answer) {
            if (code == 200)
                facade.reloadCompanyContactListModel(answer);
        };
        connect(&top, &HttpHandle::codeSignal, &facade, handOver);
        connect(&level, &HttpHandle::codeSignal, &facade, handOver);
        QSignalSpy groupId(&facade, &InstanceMessage::getGroupIdSuccessSignal);
        // The second request starts only from the signal that the first answer causes, which makes
        // the group id available. Values and names are comma-separated lists matched by position:
        // "5,123" with "groupId,phone" is posted as groupId=5&phone=123.
        connect(&facade, &InstanceMessage::getGroupIdSuccessSignal, &level, [&level](int groupId) {
            level.httpRequestFun(UrlManager::getInstance()->getOnlineContactChildGroupAddress(),
                                 QString::number(groupId) + ",123", QStringLiteral("groupId,phone"));
        });
        top.httpRequestFun(UrlManager::getInstance()->getOnlineContactAddress(), QStringLiteral("123,r1"),
                           QStringLiteral("phone,renterId"));

        CompanyContactListModel *list = facade.getCompanyContactListModel();
        CompanyContactGroupListModel *breadcrumb = facade.getCompanyContactGroupListModel();
        // The properties must expose the same model objects as the getters, because the checks
        // below watch the getters' pointers.
        QCOMPARE(facade.property("companyContactListModel").value<QObject *>(), list);
        QCOMPARE(facade.property("companyContactGroupListModel").value<QObject *>(), breadcrumb);
        // Runs the event loop until both round trips are done; these rows can only come from the
        // second answer.
        QTRY_COMPARE_WITH_TIMEOUT(rows(*list), (QStringList {"0|21|5|Dept|0", "1|31|-1||-1"}), 20000);
        QCOMPARE(crumbs(*breadcrumb), QStringList {"5:Company"});
        // The second answer carries no "data", so it must not signal again and start another
        // request.
        QCOMPARE(groupId.count(), 1);
        QCOMPARE(groupId.at(0).at(0).toInt(), 5);
        QList<FakeHttpServer::Request> posts;
        // Leaves out requests beyond the directory pages, such as one to the cookie route, so that
        // the count and positions below are firm.
        for (const auto &r : server.requests())
            if (r.path.startsWith("/mobile/"))
                posts << r;
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts.at(0).path, QStringLiteral("/mobile/getContact.do"));
        QCOMPARE(posts.at(0).body, QByteArray("phone=123&renterId=r1"));
        QCOMPARE(posts.at(1).path, QStringLiteral("/mobile/getDetailContacts.do"));
        QCOMPARE(posts.at(1).body, QByteArray("groupId=5&phone=123"));

        // Tapping the department, then the breadcrumb's first entry.
        facade.loadDataToGroupModel(21, QStringLiteral("Dept"));
        QCOMPARE(crumbs(*breadcrumb), (QStringList {"5:Company", "21:Dept"}));
        // The argument is the count of entries to keep, so 1 leaves Company and drops Dept.
        facade.removeDataFromGroupModel(1);
        QCOMPARE(crumbs(*breadcrumb), QStringList {"5:Company"});
    }

    // The pages' answers are read off the window's thread: the call returns before the rows are
    // in, an answer the next one replaced never shows, and the verdict comes with the rows.
    void pagesAnswersAreReadAside()
    {
        InstanceMessage facade;
        CompanyContactListModel *list = facade.getCompanyContactListModel();
        // Keeps a snapshot of the rows at each layout change, so a level that appeared only
        // briefly would still be caught.
        QStringList shown;
        connect(list, &QAbstractItemModel::layoutChanged, this, [&] { shown << rows(*list).join(';'); });
        QSignalSpy read(&facade, &InstanceMessage::companyContactListRead);
        facade.readCompanyContactAnswer(
            QString::fromUtf8(json({{"childGroups", QJsonArray {childGroup(21, "Dept", 5)}}})));
        facade.readCompanyContactAnswer(QString::fromUtf8(json({{"phones", QJsonArray {person(31)}}})));
        // No event loop has run since the two calls, so rows present here would mean the answer
        // was read within the call.
        QCOMPARE(list->rowCount(), 0);
        // Two calls give one verdict, and the single snapshot holds person 31: the Dept answer was
        // replaced before it could show.
        QTRY_COMPARE_WITH_TIMEOUT(read.count(), 1, 20000);
        QCOMPARE(read.at(0).at(0).toBool(), true);
        QCOMPARE(shown, QStringList {"1|31|-1||-1"});

        facade.readCompanyContactAnswer(QStringLiteral("<html>"));
        QTRY_COMPARE_WITH_TIMEOUT(read.count(), 2, 20000);
        // An unreadable answer reports false and also empties the list, which adds the second
        // snapshot.
        QCOMPARE(read.at(1).at(0).toBool(), false);
        QCOMPARE(list->rowCount(), 0);
        QCOMPARE(shown.size(), 2);
    }

    // A large level read for the pages shows its first rows at once and the rest in parts, each
    // told to views as rows inserted, ending with every row in the answer's order; the next answer
    // replaces it whole, parts still to come included.
    void pagesLargeLevelShowsInParts()
    {
        InstanceMessage facade;
        CompanyContactListModel *list = facade.getCompanyContactListModel();
        // Checks the model's signals and indexes while the parts are inserted and reports any
        // inconsistency as a test failure.
        QAbstractItemModelTester tester(list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy read(&facade, &InstanceMessage::companyContactListRead);
        QJsonArray people;
        QStringList expected;
        // The count must exceed the first part, or the check for a partly filled list below would
        // fail.
        for (int id = 1; id <= 150; ++id) {
            people.append(person(id));
            expected << QStringLiteral("1|%1|-1||-1").arg(id);
        }
        facade.readCompanyContactAnswer(QString::fromUtf8(json({{"phones", people}})));
        QTRY_COMPARE_WITH_TIMEOUT(read.count(), 1, 20000);
        // The verdict comes with the first part, so at this point the list must be neither empty
        // nor complete.
        QVERIFY(list->rowCount() > 0);
        QVERIFY(list->rowCount() < people.size());
        QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), people.size(), 20000);
        QCOMPARE(rows(*list), expected);
        CompanyContactListModel::CompanyContactStr last;
        // The lookup must also reach rows that were inserted in a later part.
        QVERIFY(list->getContactByPhone(QStringLiteral("app150"), last));
        QCOMPARE(last.groupid, 150);

        // Loads the large level again and replaces it right after its first part, while the others
        // are still due.
        facade.readCompanyContactAnswer(QString::fromUtf8(json({{"phones", people}})));
        QTRY_COMPARE_WITH_TIMEOUT(read.count(), 2, 20000);
        facade.readCompanyContactAnswer(QString::fromUtf8(json({{"phones", QJsonArray {person(7)}}})));
        QTRY_COMPARE_WITH_TIMEOUT(read.count(), 3, 20000);
        // Gives leftover parts of the large level time to arrive; if they were not dropped, they
        // would show as extra rows after person 7.
        QTest::qWait(200);
        QCOMPARE(rows(*list), QStringList {"1|7|-1||-1"});
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output is included below, after the
// class definition it depends on.
FD_TEST_MAIN(TestCompanyContact)
#include "tst_companycontact.moc"
