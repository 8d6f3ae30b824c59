// The contact tab's pages as start-up loads them, in a build without the sign-in page: the user's
// database and IM link come up as a sign-in leaves them (a peer on a local broker, the application
// server as a local fixture), and the pages are driven by their controls and keys.
#include "AppServerReplies.h"
#include "ImRoad.h"
#include "LogCapture.h"
#include "QmlPageItems.h"
#include "QuickPage.h"
#include "StepsBefore.h"

#include "app/appstate.h"
#include "app/authinfo.h"
#include "database/DataBase.h"
#include "database/SqlQueryModel.h"
#include "message/instancemessage.h"
#include "model/companycontactgrouplistmodel.h"
#include "model/companycontactlistmodel.h"
#include "softphonemanager/softphonemanager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStyleHints>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = 30000;
const QString User = QStringLiteral("13900000001");
const QString Peer = QStringLiteral("13900000002");

// A value of a posted form.
QString formValue(const FakeHttpServer::Request &request, const QString &name)
{
    return QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(name, QUrl::FullyDecoded);
}

// One column of every row of a directory list, as text.
QStringList column(const QAbstractItemModel *model, int role)
{
    QStringList values;
    for (int row = 0; row < model->rowCount(); ++row)
        values << model->data(model->index(row, 0), role).toString();
    return values;
}

const QString TopPath = QStringLiteral("/mobile/getContact.do");
const QString LevelPath = QStringLiteral("/mobile/getDetailContacts.do");

QByteArray person(int id, const char *name, const char *number)
{
    return QStringLiteral(R"({"image":"http://127.0.0.1:1/never.png","phoneUser":{"id":%1,"cot_name":"%2",)"
                          R"("app_number":"%3","cot_phone":"%3","cot_type":1,"cot_department":"D","cot_honor":"H"}})")
        .arg(id)
        .arg(QString::fromUtf8(name))
        .arg(QString::fromUtf8(number))
        .toUtf8();
}

// The accounts of a member list's rows, in the list's order (a row not made yet named as such).
QStringList rowAccounts(QQuickItem *list)
{
    QStringList accounts;
    for (int i = 0; i < list->property("count").toInt(); ++i) {
        QQuickItem *row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, i));
        accounts << (row ? row->objectName().mid(7) : QStringLiteral("<no row %1>").arg(i));
    }
    return accounts;
}

} // namespace

Q_DECLARE_METATYPE(FakeHttpServer::Reply)

class TestContactPages : public QObject
{
    Q_OBJECT

    ImRoad m_road {User, Peer, QStringLiteral("road.test")};
    pageitems::MainPage m_page;
    QQuickWindow *m_window = nullptr;

    template<typename T = QObject> T *named(const QString &name) const
    {
        return qobject_cast<T *>(pageitems::findNamed(m_window, name));
    }

    InstanceMessage *facade() const { return named<InstanceMessage>(QStringLiteral("instanceMessage")); }

    // The pages of the contact tab, made when first shown.
    QObject *section(const QString &name) { return quickpage::contactSection(m_window, name, kWaitMs); }

    QObject *contacts() { return section(QStringLiteral("contacts")); }

    static QString notice(QObject *page) { return page->property("notice").toString(); }

    // The shown row of a contact id, null while it is not shown.
    QQuickItem *contactRow(int id) const { return named<QQuickItem>(QStringLiteral("contact_%1").arg(id)); }

    static QString shownName(QQuickItem *row)
    {
        QObject *label = pageitems::findNamed(row, QStringLiteral("contactName"));
        return label ? label->property("text").toString() : QString();
    }

    static int idOf(const QString &number)
    {
        return dbtest::scalar(QStringLiteral("select id from contacts where phone1=?"), {number}).toInt();
    }

    int addByPage(const QString &name, const QString &number)
    {
        QObject *page = contacts();
        const bool added
            = pageitems::call(page, "addContact", name, QStringList {number}, QString()).toBool();
        return added ? idOf(number) : -1;
    }

    // The contacts added by hand below, each with the letter it is listed under.
    struct Listed
    {
        QString name;
        QString number;
        QString letter;
    };
    static QList<Listed> handAdded()
    {
        QStringList names = dbtest::hostileTexts();
        names << QStringLiteral("<b>x</b>") << QStringLiteral("Zed") << QStringLiteral("100%");
        const QStringList letters {"I", "^", "B", "X", "X", "^", "Z", "^"};
        QList<Listed> listed;
        for (int i = 0; i < names.size(); ++i)
            listed.append({names.at(i), QStringLiteral("1380000100%1").arg(i), letters.at(i)});
        return listed;
    }

    // The contacts the functions after the additions find, added when a function runs alone.
    void handAddedListed()
    {
        for (const Listed &contact : handAdded())
            if (idOf(contact.number) <= 0)
                QVERIFY(addByPage(contact.name, contact.number) > 0);
        if (idOf(QStringLiteral("13822220000")) <= 0)
            QVERIFY(pageitems::call(contacts(), "addContact", "Holder", QStringList {"13822220000", "13811110000"},
                                    QString())
                        .toBool());
    }

    // The directory page opened at its top, as it opens itself: the single root is descended into.
    void openDirectoryTop(QObject *page)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!page->property("loading").toBool(), kWaitMs);
        m_road.http.clearRequests();
        QVERIFY(pageitems::call(page, "openTop").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(levelsAsked(), QStringList {"7"}, kWaitMs);
    }

    // The directory as the fixture serves it: one root above two levels of departments.
    void scriptDirectory()
    {
        m_road.http.setRoute("POST", TopPath,
                             FakeHttpServer::Reply::json(R"({"success":true,"data":[{"groupId":7,"groupName":"<b>Root</b>"}]})"));
        const QMap<QString, QByteArray> levels {
            {"7", appserver::directoryLevel({appserver::directoryGroup(71, "Sales", 7), appserver::directoryGroup(72, "Support", 7)}, {person(5, "<i>Pat</i>", "13955550000")})},
            {"71", appserver::directoryLevel({appserver::directoryGroup(711, "Team", 71)}, {})},
            {"711", appserver::directoryLevel({}, {person(6, "Quinn", "13955550001")})},
        };
        m_road.http.setHandler("POST", LevelPath, [levels](const FakeHttpServer::Request &request) {
            const QString id = formValue(request, QStringLiteral("groupId"));
            return levels.contains(id) ? FakeHttpServer::Reply::json(levels.value(id))
                                       : FakeHttpServer::Reply::withStatus(404);
        });
    }

    QStringList crumbs() const { return column(facade()->getCompanyContactGroupListModel(), 258); }
    QStringList rowNames() const
    {
        const QAbstractItemModel *rows = facade()->getCompanyContactListModel();
        QStringList names;
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex at = rows->index(row, 0);
            names << (rows->data(at, 257).toInt() == 0 ? rows->data(at, 260) : rows->data(at, 263)).toString();
        }
        return names;
    }

    // Opens the top and waits for the whole of it: the top's answer, then the request for its one
    // department that the answer chains, answered and shown.
    void openTopLevel(QObject *page)
    {
        const int levels = appserver::requestsTo(m_road.http, LevelPath).size();
        QVERIFY(pageitems::call(page, "openTop").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(appserver::requestsTo(m_road.http, LevelPath).size(), levels + 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!page->property("loading").toBool(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rowNames().size(), 3, kWaitMs);
    }

    // The group ids asked for, in order.
    QStringList levelsAsked() const
    {
        QStringList ids;
        for (const FakeHttpServer::Request &request : appserver::requestsTo(m_road.http, LevelPath)) {
            ids << formValue(request, QStringLiteral("groupId"));
            if (formValue(request, QStringLiteral("phone")) != User)
                ids << QStringLiteral("without the own phone");
        }
        return ids;
    }

    // The row of a name in the level shown.
    int rowOf(const QString &name) const { return rowNames().indexOf(name); }

    StepsBefore m_steps;

private slots:
    void initTestCase()
    {
        // Resources of one path: the first registered wins, and the program's feature file
        // registers before this build's own.
        Q_CLEANUP_RESOURCE(config);
        QFile features(QStringLiteral(":/js/config.json"));
        QVERIFY(features.open(QIODevice::ReadOnly));
        QVERIFY(features.readAll().contains("\"NO_LOGINPAGE\": true"));
        logcapture::install();
        QVERIFY(m_road.startInTest());
        // The server knows none of the numbers the pages look up.
        m_road.http.setRoute("GET", "/mobile/friends.do",
                             FakeHttpServer::Reply::json(R"({"success":true,"list":[]})"));

        m_window = m_page.load();
        QVERIFY(m_window);
        // What a sign-in does for the pages once the user's database is open: the session names the
        // user and the domain that full room and member ids end with.
        auto *account = named<AuthInfo>(QStringLiteral("authInfo"));
        QVERIFY(account);
        account->setUserid(User);
        account->setDomain(m_road.domain);
        AppState::instace()->setAuthInfo(account);
        QCOMPARE(SoftPhoneManager::instance()->getDefaultDomain(), m_road.domain);
        QVERIFY(facade());
        facade()->initThis();
        QVERIFY(contacts());
    }

    void cleanupTestCase()
    {
        m_page.unload();
        m_road.stop();
        logcapture::uninstall();
    }

    void cleanup() { m_steps.recordCurrent(); }

    void pagesLoadWithoutWarnings()
    {
        for (const char *name : {"contacts", "friends", "rooms", "directory", "calendar"})
            QVERIFY2(section(QString::fromLatin1(name)), name);
        const QStringList said = m_page.warningTexts();
        QVERIFY2(said.isEmpty(), qPrintable(said.join(QLatin1Char('\n'))));
    }

    // Added by hand, shown under their letter, as typed: markup and quotes are no markup.
    void contactsAddedAndShownLiterally_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("letter");
        const QList<Listed> listed = handAdded();
        for (int i = 0; i < listed.size(); ++i)
            QTest::newRow(qPrintable(QStringLiteral("name %1").arg(i)))
                << listed.at(i).name << listed.at(i).number << listed.at(i).letter;
    }
    void contactsAddedAndShownLiterally()
    {
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(QString, letter);
        QObject *page = contacts();
        const int id = addByPage(name, number);
        QVERIFY(id > 0);
        QCOMPARE(notice(page), QStringLiteral("联系人添加成功"));
        QCOMPARE(dbtest::scalar("select name from contacts where id=?", {id}).toString(), name);
        QCOMPARE(dbtest::scalar("select first_char from contacts where id=?", {id}).toString(), letter);
        QCOMPARE(dbtest::scalar("select has_manual from contacts where id=?", {id}).toInt(), 1);
        // The new row is the one selected, and its details are on screen.
        QTRY_VERIFY_WITH_TIMEOUT(contactRow(id), kWaitMs);
        QCOMPARE(shownName(contactRow(id)), name);
        QCOMPARE(named(QStringLiteral("contactList"))->property("currentItem").value<QObject *>(),
                 static_cast<QObject *>(contactRow(id)));
        QObject *detail = named(QStringLiteral("detailName"));
        QCOMPARE(detail->property("text").toString(), name);
        QCOMPARE(detail->property("textFormat").toInt(), int(Qt::PlainText));
        // The contacts holding its number: itself.
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("numberHolders"))->property("count").toInt(), 1, kWaitMs);
    }

    // A number a contact holds already, a ";" inside a number and no number at all are refused,
    // each with its reason, and nothing is stored.
    void contactRefusals_data()
    {
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QString>("reason");
        QTest::newRow("duplicate") << QStringList {"13800001000"} << "号码或者电话号码重复!";
        QTest::newRow("duplicate second number") << QStringList {"13900009999", "13811110000"}
                                                 << "号码或者电话号码重复!";
        QTest::newRow("separator") << QStringList {"1381;1112"} << "号码中不能含有“;”。";
        QTest::newRow("none") << QStringList {"", ""} << "请至少输入一个号码。";
    }
    void contactRefusals()
    {
        QFETCH(QStringList, numbers);
        QFETCH(QString, reason);
        QObject *page = contacts();
        // The first one holds the repeated number, Holder the repeated second number.
        handAddedListed();
        const int before = dbtest::count("contacts");
        QVERIFY(!pageitems::call(page, "addContact", "Again", numbers, QString()).toBool());
        QCOMPARE(notice(page), reason);
        QCOMPARE(dbtest::count("contacts"), before);
        QCOMPARE(dbtest::scalar("select name from contacts where phone1='13800001000'").toString(),
                 dbtest::hostileTexts().first());
    }

    // A contact with a SIP number names that number in the company book; a second contact with the
    // same SIP number is refused by the store, and the page says so.
    void contactWithSipNumber()
    {
        QObject *page = contacts();
        QVERIFY(pageitems::call(page, "addContact", "Sip <i>per</i>", QStringList {"13844440000"}, "8001").toBool());
        QCOMPARE(notice(page), QStringLiteral("联系人添加成功"));
        // Stored after the page's call returns.
        QTRY_COMPARE_WITH_TIMEOUT(dbtest::scalar("select name from corporate_book where sms_address='8001'").toString(),
                                  QStringLiteral("Sip <i>per</i>"), kWaitMs);
        QCOMPARE(facade()->getSipNumber(QStringLiteral("13844440000")), QStringLiteral("8001"));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("detailSip")), kWaitMs);
        QCOMPARE(named(QStringLiteral("detailSip"))->property("text").toString(), QStringLiteral("8001"));

        QVERIFY(!pageitems::call(page, "addContact", "Other", QStringList {"13844441111"}, "8001").toBool());
        QCOMPARE(notice(page), QStringLiteral("号码或者电话号码重复!"));
        QCOMPARE(dbtest::scalar("select name from corporate_book where sms_address='8001'").toString(), QStringLiteral("Sip <i>per</i>"));
        QCOMPARE(facade()->getSipNumber(QStringLiteral("13844440000")), QStringLiteral("8001"));
        QVERIFY(!pageitems::call(page, "addContact", "Semi", QStringList {"13844442222"}, "80;01").toBool());
        QCOMPARE(notice(page), QStringLiteral("号码中不能含有“;”。"));
    }

    // A keyboard-only user on the Contacts page: from its section button each Tab shows where the
    // focus went, through the section bar, the page's controls, its rows and its details.
    void focusShownAtEveryStop()
    {
        QObject *page = contacts();
        handAddedListed();
        QTRY_VERIFY_WITH_TIMEOUT(contactRow(idOf(QStringLiteral("13800001000"))), kWaitMs);
        pageitems::call(page, "selectRow", 0);
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        auto *start = named<QQuickItem>(QStringLiteral("section_contacts"));
        QVERIFY(start);
        start->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(start->hasActiveFocus());
        auto *bar = named<QQuickItem>(QStringLiteral("contactSections"));
        auto *pageItem = qobject_cast<QQuickItem *>(page);
        const auto within = [&](QQuickItem *item) {
            for (QQuickItem *up = item; up; up = up->parentItem())
                if (up == pageItem || up == bar)
                    return true;
            return false;
        };
        QList<QQuickItem *> seen;
        QStringList unmarked;
        if (quickpage::focusMarkPixels(m_window, start) < quickpage::kFocusMarkPixels)
            unmarked << QStringLiteral("section_contacts");
        unmarked << quickpage::unmarkedFocusStops(m_window, 20, within, &seen);
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(QStringLiteral(", "))));
        // The walk reached the page's own controls, not only the section bar.
        QVERIFY(seen.contains(named<QQuickItem>(QStringLiteral("contactSearch"))));
        QVERIFY(seen.contains(named<QQuickItem>(QStringLiteral("contactAdd"))));
    }

    // By keys: the add dialog takes the name, Tab moves to the first number, Enter confirms;
    // Escape closes it without storing; arrow keys in the list show the contact they land on.
    void contactsByKeys()
    {
        QObject *page = contacts();
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        auto *editor = named(QStringLiteral("contactEditor"));
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("contactAdd")), "clicked"));
        QTRY_VERIFY_WITH_TIMEOUT(editor->property("opened").toBool(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->activeFocusItem()->objectName(), QStringLiteral("contactNameField"), kWaitMs);
        quickpage::typeText(m_window, QStringLiteral("Keyed"));
        QTest::keyClick(m_window, Qt::Key_Tab);
        QCOMPARE(m_window->activeFocusItem()->objectName(), QStringLiteral("contactNumberField0"));
        quickpage::typeText(m_window, QStringLiteral("13855550000"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!editor->property("visible").toBool(), kWaitMs);
        QCOMPARE(notice(page), QStringLiteral("联系人添加成功"));
        const int id = idOf(QStringLiteral("13855550000"));
        QVERIFY(id > 0);
        QCOMPARE(dbtest::scalar("select name from contacts where id=?", {id}).toString(), QStringLiteral("Keyed"));

        const int before = dbtest::count("contacts");
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("contactAdd")), "clicked"));
        QTRY_VERIFY_WITH_TIMEOUT(editor->property("opened").toBool(), kWaitMs);
        quickpage::typeText(m_window, QStringLiteral("Gone"));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!editor->property("visible").toBool(), kWaitMs);
        QCOMPARE(dbtest::count("contacts"), before);

        auto *list = named<QQuickItem>(QStringLiteral("contactList"));
        if (idOf(QStringLiteral("13855551111")) <= 0)
            QVERIFY(addByPage(QStringLiteral("Keyed too"), QStringLiteral("13855551111")) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(list->property("count").toInt() >= 2, kWaitMs);
        list->forceActiveFocus();
        list->setProperty("currentIndex", 0);
        QTest::keyClick(m_window, Qt::Key_Down);
        QTRY_COMPARE_WITH_TIMEOUT(list->property("currentIndex").toInt(), 1, kWaitMs);
        const QString shownId = page->property("personal").toStringList().value(0);
        QCOMPARE(shownId, facade()->getAppContacts()->get(1, QStringLiteral("id")).toString());
    }

    // A number the store refuses, typed into the add dialog: the dialog stays, with what was typed
    // and the refusal in it; mended there, the contact is stored.
    void refusalKeptInDialog()
    {
        QObject *page = contacts();
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        auto *editor = named(QStringLiteral("contactEditor"));
        const int before = dbtest::count("contacts");
        page->setProperty("notice", QString());
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("contactAdd")), "clicked"));
        QTRY_VERIFY_WITH_TIMEOUT(editor->property("opened").toBool(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->activeFocusItem()->objectName(), QStringLiteral("contactNameField"), kWaitMs);
        quickpage::typeText(m_window, QStringLiteral("Semi"));
        QTest::keyClick(m_window, Qt::Key_Tab);
        quickpage::typeText(m_window, QStringLiteral("13900000092;5"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QObject *problem = named(QStringLiteral("contactEditorProblem"));
        QTRY_COMPARE_WITH_TIMEOUT(problem->property("text").toString(), QStringLiteral("号码中不能含有“;”。"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(editor->property("opened").toBool(), kWaitMs);
        QVERIFY(problem->property("visible").toBool());
        QCOMPARE(named(QStringLiteral("contactNameField"))->property("text").toString(), QStringLiteral("Semi"));
        QCOMPARE(named(QStringLiteral("contactNumberField0"))->property("text").toString(), QStringLiteral("13900000092;5"));
        QCOMPARE(notice(page), QString());
        QCOMPARE(dbtest::count("contacts"), before);

        QTRY_COMPARE_WITH_TIMEOUT(m_window->activeFocusItem()->objectName(), QStringLiteral("contactNumberField0"), kWaitMs);
        QTest::keyClick(m_window, Qt::Key_Backspace);
        QTest::keyClick(m_window, Qt::Key_Backspace);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!editor->property("visible").toBool(), kWaitMs);
        QCOMPARE(notice(page), QStringLiteral("联系人添加成功"));
        QCOMPARE(dbtest::count("contacts"), before + 1);
        QVERIFY(idOf(QStringLiteral("13900000092")) > 0);
    }

    // The letter bar and typed letters move the list to where a letter's contacts begin; a letter
    // without contacts leaves it where it is.
    void lettersJump_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<bool>("found");
        QTest::newRow("Z") << "Z" << true;
        QTest::newRow("^") << "^" << true;
        QTest::newRow("B by key") << "b" << true;
        QTest::newRow("Q, none") << "Q" << false;
    }
    void lettersJump()
    {
        QFETCH(QString, letter);
        QFETCH(bool, found);
        QObject *page = contacts();
        handAddedListed();
        auto *list = named<QQuickItem>(QStringLiteral("contactList"));
        auto *model = facade()->getAppContacts();
        QVERIFY(model->rowCount() > 3);
        list->setProperty("currentIndex", 1);
        if (letter.at(0).isLower()) {
            list->forceActiveFocus();
            m_window->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(m_window));
            QTest::keyClick(m_window, letter.at(0).toLatin1());
        } else {
            QCOMPARE(pageitems::call(page, "jumpTo", letter).toInt() >= 0, found);
        }
        const int current = list->property("currentIndex").toInt();
        if (!found) {
            QCOMPARE(current, 1);
            return;
        }
        const QString upper = letter.toUpper();
        QCOMPARE(model->get(current, "first_char").toString(), upper);
        if (current > 0)
            QVERIFY(model->get(current - 1, "first_char").toString() != upper);
    }

    // The search matches what was typed literally: "%" is no wildcard, markup is text.
    void searchLiterally_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("number");
        QTest::newRow("percent") << "0%" << "13800001007";
        QTest::newRow("markup") << "<b>" << "13800001005";
        QTest::newRow("quote") << "it's" << "13800001000";
    }
    void searchLiterally()
    {
        QFETCH(QString, typed);
        QFETCH(QString, number);
        contacts();
        handAddedListed();
        auto *search = named(QStringLiteral("contactSearch"));
        auto *list = named<QQuickItem>(QStringLiteral("contactList"));
        search->setProperty("text", typed);
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(contactRow(idOf(number)), kWaitMs);
        search->setProperty("text", QString());
        QTRY_VERIFY_WITH_TIMEOUT(list->property("count").toInt() > 3, kWaitMs);
    }

    // Edit (the dialog busy while the numbers are looked up), frequent, delete.
    void editFrequentDelete()
    {
        QObject *page = contacts();
        const int id = addByPage(QStringLiteral("Ed"), QStringLiteral("13833330000"));
        QVERIFY(id > 0);
        QVERIFY(pageitems::call(page, "editContact", "Edna", QStringList {"13833330000", "13833331111"}, QString())
                    .toBool());
        QCOMPARE(page->property("busy").toBool(), false);
        QCOMPARE(dbtest::scalar("select phone2 from contacts where id=?", {id}).toString(), QStringLiteral("13833331111"));
        QTRY_COMPARE_WITH_TIMEOUT(shownName(contactRow(id)), QStringLiteral("Edna"), kWaitMs);
        QCOMPARE(named(QStringLiteral("detailName"))->property("text").toString(), QStringLiteral("Edna"));
        // The server was asked for the numbers.
        QTRY_VERIFY_WITH_TIMEOUT(!appserver::requestsTo(m_road.http, QStringLiteral("/mobile/friends.do")).isEmpty(),
                                 kWaitMs);

        // Frequent: listed among the frequent contacts, and out again.
        QVERIFY(pageitems::call(page, "toggleFrequent").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(facade()->getFrequentAppContacts()->getIndexByField("id", id) >= 0, true, kWaitMs);
        page->setProperty("kind", 2);
        QTRY_VERIFY_WITH_TIMEOUT(contactRow(id), kWaitMs);
        QVERIFY(pageitems::call(page, "toggleFrequent").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!contactRow(id), kWaitMs);
        page->setProperty("kind", 0);

        // Delete, confirmed in its dialog by Enter.
        QVERIFY(pageitems::call(page, "selectId", id).toInt() >= 0);
        QVERIFY(pageitems::call(page, "deleteContact").toBool());
        QCOMPARE(dbtest::scalar("select count(*) from contacts where id=?", {id}).toInt(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!contactRow(id), kWaitMs);
        QCOMPARE(page->property("personal").toList().size(), 0);
    }

    // A number is copied to the clipboard, and a chat with it opens on the message tab.
    void copyAndMessage()
    {
        QObject *page = contacts();
        handAddedListed();
        const int id = idOf(QStringLiteral("13822220000"));
        QVERIFY(id > 0);
        QVERIFY(pageitems::call(page, "selectId", id).toInt() >= 0);
        auto *copy = named<QQuickItem>(QStringLiteral("copyNumber_1"));
        QVERIFY(copy);
        QMetaObject::invokeMethod(copy, "clicked");
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("13811110000"));
        QMetaObject::invokeMethod(named(QStringLiteral("messageNumber_0")), "clicked");
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("mainView"))->property("current").toString(),
                                  QStringLiteral("message"), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("chatTitle"))->property("text").toString(),
                                  QStringLiteral("Holder"), kWaitMs);
        QCOMPARE(named(QStringLiteral("messagePane"))->property("chatAddress").toString(), QStringLiteral("13822220000"));
    }

    // A single root descends by itself; names with markup are shown as typed.
    void directoryRootDescends()
    {
        scriptDirectory();
        SoftPhoneManager::instance()->setValue(QString(), QStringLiteral("renterId"), QStringLiteral("r&1"));
        QObject *page = section(QStringLiteral("directory"));
        QVERIFY(page);
        openDirectoryTop(page);
        const QList<FakeHttpServer::Request> top = appserver::requestsTo(m_road.http, TopPath);
        QCOMPARE(top.size(), 1);
        QCOMPARE(formValue(top.first(), QStringLiteral("phone")), User);
        QCOMPARE(formValue(top.first(), QStringLiteral("renterId")), QStringLiteral("r&1"));
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(), (QStringList {"Sales", "Support", "<i>Pat</i>"}), kWaitMs);
        QCOMPARE(crumbs(), QStringList {"<b>Root</b>"});
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("crumbName")), kWaitMs);
        QCOMPARE(named(QStringLiteral("crumbName"))->property("text").toString(), QStringLiteral("<b>Root</b>"));
        QCOMPARE(named(QStringLiteral("crumbName"))->property("textFormat").toInt(), int(Qt::PlainText));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("directoryPerson_13955550000")), kWaitMs);
        QObject *pat = named(QStringLiteral("directoryPerson_13955550000"));
        QObject *name = pageitems::findNamed(pat, QStringLiteral("directoryName"));
        QCOMPARE(name->property("text").toString(), QStringLiteral("<i>Pat</i>"));
        QCOMPARE(name->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(pageitems::findNamed(pat, QStringLiteral("directoryPresence"))->property("text").toString(),
                 QStringLiteral("在线"));
        // The picture the server names is never fetched.
        QCOMPARE(page->property("problem").toString(), QString());
        SoftPhoneManager::instance()->setValue(QString(), QStringLiteral("renterId"), QString());
    }

    // Two levels down by the rows, back by the breadcrumb: entry 1 asks for that level again and
    // drops the entries after it; entry 0 is the top again.
    void directoryDownAndBack()
    {
        // At the top, where the function before leaves it.
        scriptDirectory();
        QObject *page = section(QStringLiteral("directory"));
        QVERIFY(page);
        openDirectoryTop(page);
        QTRY_COMPARE_WITH_TIMEOUT(crumbs(), QStringList {"<b>Root</b>"}, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(rowOf("Sales") >= 0, kWaitMs);
        m_road.http.clearRequests();
        QVERIFY(pageitems::call(page, "openRow", rowOf("Sales")).toBool());
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(), QStringList {"Team"}, kWaitMs);
        QCOMPARE(crumbs(), (QStringList {"<b>Root</b>", "Sales"}));
        QVERIFY(pageitems::call(page, "openRow", 0).toBool());
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(), QStringList {"Quinn"}, kWaitMs);
        QCOMPARE(crumbs(), (QStringList {"<b>Root</b>", "Sales", "Team"}));
        QCOMPARE(levelsAsked(), (QStringList {"71", "711"}));
        // A person's row opens nothing.
        QVERIFY(!pageitems::call(page, "openRow", 0).toBool());

        QVERIFY(pageitems::call(page, "openCrumb", 1).toBool());
        QCOMPARE(crumbs(), (QStringList {"<b>Root</b>", "Sales"}));
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(), QStringList {"Team"}, kWaitMs);
        QCOMPARE(levelsAsked(), (QStringList {"71", "711", "71"}));

        QVERIFY(pageitems::call(page, "openCrumb", 0).toBool());
        QTRY_COMPARE_WITH_TIMEOUT(appserver::requestsTo(m_road.http, TopPath).size(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(), (QStringList {"Sales", "Support", "<i>Pat</i>"}), kWaitMs);
        QCOMPARE(crumbs(), QStringList {"<b>Root</b>"});
        QCOMPARE(levelsAsked(), (QStringList {"71", "711", "71", "7"}));
    }

    // A failed answer says what went wrong; an unreadable one also empties the level.
    void directoryFailures_data()
    {
        QTest::addColumn<FakeHttpServer::Reply>("reply");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("emptied");
        QTest::newRow("500") << FakeHttpServer::Reply::withStatus(500, "oops") << "通讯录服务器返回错误（HTTP 500）。" << false;
        QTest::newRow("silence") << FakeHttpServer::Reply::never() << "无法连接通讯录服务器，请检查网络。" << false;
        QTest::newRow("not JSON") << FakeHttpServer::Reply::json("<html>") << "通讯录服务器的应答无法识别。" << true;
        QTest::newRow("JSON array") << FakeHttpServer::Reply::json("[1]") << "通讯录服务器的应答无法识别。" << true;
    }
    void directoryFailures()
    {
        QFETCH(FakeHttpServer::Reply, reply);
        QFETCH(QString, said);
        QFETCH(bool, emptied);
        QObject *page = section(QStringLiteral("directory"));
        scriptDirectory();
        openTopLevel(page);
        if (QTest::currentTestFailed())
            return;
        m_road.http.setRoute("POST", TopPath, reply);
        QVERIFY(pageitems::call(page, "openTop").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(page->property("problem").toString(), said, 60000);
        QCOMPARE(rowNames().isEmpty(), emptied);
        scriptDirectory();
    }

    // Opening the top chains the first department's request after the top's answer is read. When
    // the user opens the top again and that fails while the chained request is still out, the
    // chained answer, arriving last, must not say its outcome over the failure.
    void earlierRequestAnsweredLastIsDropped()
    {
        QObject *page = section(QStringLiteral("directory"));
        scriptDirectory();
        openTopLevel(page);
        if (QTest::currentTestFailed())
            return;

        // Held until the failure is said; released however the test ends.
        auto gate = std::make_shared<QSemaphore>();
        const auto open = qScopeGuard([gate] { gate->release(16); });
        const QByteArray level = appserver::directoryLevel({appserver::directoryGroup(71, "Sales", 7)}, {});
        m_road.http.setHandler("POST", LevelPath, [gate, level](const FakeHttpServer::Request &) {
            gate->acquire();
            return FakeHttpServer::Reply::json(level);
        });
        const int asked = appserver::requestsTo(m_road.http, LevelPath).size();
        QVERIFY(pageitems::call(page, "openTop").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(appserver::requestsTo(m_road.http, LevelPath).size(), asked + 1, kWaitMs);

        m_road.http.setRoute("POST", TopPath, FakeHttpServer::Reply::withStatus(500, "oops"));
        const int dropped = logcapture::count(QStringLiteral("an answer to an earlier request is dropped"));
        QVERIFY(pageitems::call(page, "openTop").toBool());
        const QString said = QStringLiteral("通讯录服务器返回错误（HTTP 500）。");
        QTRY_COMPARE_WITH_TIMEOUT(page->property("problem").toString(), said, kWaitMs);
        gate->release();
        // The chained answer arrives: dropped (and logged so), or said over the failure.
        QTRY_VERIFY_WITH_TIMEOUT(logcapture::count(QStringLiteral("an answer to an earlier request is dropped"))
                                         > dropped
                                     || page->property("problem").toString() != said,
                                 kWaitMs);
        QCOMPARE(page->property("problem").toString(), said);
        QVERIFY(!page->property("loading").toBool());
        scriptDirectory();
    }

    // An entry added for the own number, shown by its date as typed, found again by month; shared
    // into a chat with the peer as a calendar message with its fields; deleted.
    void calendarAddShareDelete()
    {
        QObject *page = section(QStringLiteral("calendar"));
        QVERIFY(page);
        const QString title = QStringLiteral("Plan <b>x</b>");
        QVERIFY(!pageitems::call(page, "add", title, "work", "2026-13-01", "09:30", "", "").toBool());
        QCOMPARE(page->property("notice").toString(), QStringLiteral("日期应为“年-月-日”，例如 2026-12-15。"));
        QVERIFY(!pageitems::call(page, "add", title, "work", "2026-12-20", "9h", "", "").toBool());
        QCOMPARE(page->property("notice").toString(), QStringLiteral("时间应为“时:分”，例如 09:30。"));
        QCOMPARE(dbtest::count(QStringLiteral("myCalendar")), 0);

        QVERIFY(pageitems::call(page, "add", title, "it's work", "2026-12-20", "09:30", "10:00", "100% sure").toBool());
        QCOMPARE(dbtest::scalar("select address from myCalendar").toString(), User);
        QCOMPARE(dbtest::scalar("select start_time from myCalendar").toString(), QStringLiteral("2026-12-20 09:30"));
        const QString uuid = dbtest::scalar("select uuid from myCalendar").toString();
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("entry_") + uuid), kWaitMs);
        QObject *shown = pageitems::findNamed(named(QStringLiteral("entry_") + uuid), QStringLiteral("entryTitle"));
        QCOMPARE(shown->property("text").toString(), title);
        QCOMPARE(shown->property("textFormat").toInt(), int(Qt::PlainText));
        QObject *when = pageitems::findNamed(named(QStringLiteral("entry_") + uuid), QStringLiteral("entryTime"));
        QVERIFY(when);
        QCOMPARE(when->property("text").toString(), QStringLiteral("09:30–10:00"));

        // Another month has none; back again, the entry is there.
        pageitems::call(page, "moveMonth", 1);
        QCOMPARE(page->property("month").toString(), QStringLiteral("2027-01-01"));
        QTRY_VERIFY_WITH_TIMEOUT(!named(QStringLiteral("entry_") + uuid), kWaitMs);
        pageitems::call(page, "moveMonth", -1);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("entry_") + uuid), kWaitMs);

        QVERIFY(pageitems::call(page, "share", 0, Peer, false).toBool());
        QTRY_COMPARE_WITH_TIMEOUT(m_road.peerMessages(13).size(), 1, ImRoad::Timeout);
        // The entry's fields as the chat's text of a calendar message.
        const QJsonObject wire = OutsideJson::parse(m_road.peerMessages(13).first().body.toUtf8()).object();
        const QJsonObject body = OutsideJson::parse(wire.value("message_text").toString().toUtf8()).object();
        QCOMPARE(body.value("title").toString(), title);
        QCOMPARE(body.value("type_text").toString(), QStringLiteral("it's work"));
        QCOMPARE(body.value("date").toString(), QStringLiteral("2026-12-20"));
        QCOMPARE(body.value("hour_minute").toString(), QStringLiteral("09:30"));
        QCOMPARE(body.value("end_time").toString(), QStringLiteral("2026-12-20 10:00"));
        QCOMPARE(body.value("describe").toString(), QStringLiteral("100% sure"));

        QVERIFY(pageitems::call(page, "remove", uuid).toBool());
        QCOMPARE(dbtest::count(QStringLiteral("myCalendar")), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!named(QStringLiteral("entry_") + uuid), kWaitMs);
    }

    // A request from the peer raises the count; looking at it marks it read (as a friend property
    // to the service too), its row naming the contact who asks beside the number; accepted by key,
    // the peer hears of it and the friend is listed; deleted, the peer hears of that and the list
    // drops it.
    void friendRequestFromThePeer()
    {
        if (idOf(Peer) <= 0)
            QVERIFY(addByPage(QStringLiteral("Pat Peer"), Peer) > 0);
        QObject *page = section(QStringLiteral("friends"));
        QVERIFY(page);
        const QString words = QStringLiteral("it's <b>Peer</b>");
        QVERIFY(m_road.peer->addFriend(Peer, User, words));
        QTRY_COMPARE_WITH_TIMEOUT(page->property("unreadRequests").toInt(), 1, kWaitMs);
        QVERIFY(named(QStringLiteral("requestsView"))->property("text").toString().contains(QStringLiteral("1")));
        m_road.capture->clear();
        pageitems::call(page, "showRequests");
        QTRY_COMPARE_WITH_TIMEOUT(page->property("unreadRequests").toInt(), 0, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_road.capture->bodiesWith(QStringLiteral("unread")).size(), 1, kWaitMs);
        QCOMPARE(m_road.capture->bodiesWith(QStringLiteral("unread")).first().value("unread").toInt(-1), 0);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("request_") + Peer), kWaitMs);
        QObject *row = named(QStringLiteral("request_") + Peer);
        QCOMPARE(pageitems::findNamed(row, QStringLiteral("requestAccount"))->property("text").toString(),
                 QStringLiteral("Pat Peer (%1)").arg(Peer));
        QCOMPARE(pageitems::findNamed(row, QStringLiteral("requestBody"))->property("text").toString(), words);
        QCOMPARE(pageitems::findNamed(row, QStringLiteral("requestBody"))->property("textFormat").toInt(),
                 int(Qt::PlainText));

        // Accepted by key: the button takes the focus, Space presses it.
        auto *accept = qobject_cast<QQuickItem *>(pageitems::findNamed(row, QStringLiteral("requestAccept")));
        QVERIFY(accept && accept->isVisible());
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        accept->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(m_road.peerEvents.eventCount(QStringLiteral("friendResult:") + m_road.jid(User)), 1,
                                  kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(page->property("notice").toString(), QStringLiteral("已添加好友"), kWaitMs);
        QVERIFY(facade()->isFriend(Peer));
        page->setProperty("view", 0);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("friend_") + Peer), kWaitMs);
        QCOMPARE(pageitems::findNamed(named(QStringLiteral("friend_") + Peer), QStringLiteral("friendPresence"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("离线"));

        QVERIFY(pageitems::call(page, "deleteFriend", Peer).toBool());
        QTRY_COMPARE_WITH_TIMEOUT(m_road.peerEvents.eventCount(QStringLiteral("delFriend:") + m_road.jid(User)), 1,
                                  kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!named(QStringLiteral("friend_") + Peer), kWaitMs);
        QVERIFY(!facade()->isFriend(Peer));
    }

    // The user's request reaches the peer with its text; the peer's acceptance lists the friend.
    // A remark goes to the service as the friend's property.
    void friendRequestToThePeer()
    {
        QObject *page = section(QStringLiteral("friends"));
        const QString words = QStringLiteral("hi, it's <i>me</i> & 100%");
        QVERIFY(pageitems::call(page, "addFriend", Peer, words).toBool());
        QCOMPARE(page->property("notice").toString(), QStringLiteral("好友申请已发送"));
        QCOMPARE(page->property("busy").toBool(), false);
        QTRY_COMPARE_WITH_TIMEOUT(
            m_road.peerEvents.eventCount(QStringLiteral("friendRequest:%1:%2").arg(m_road.jid(User), words)), 1, kWaitMs);
        QVERIFY(m_road.peer->acceptFriend(Peer, User, QString()));
        QTRY_VERIFY_WITH_TIMEOUT(facade()->isFriend(Peer), kWaitMs);
        page->setProperty("view", 0);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("friend_") + Peer), kWaitMs);
        // The add button knows the account is a friend.
        named(QStringLiteral("friendAccount"))->setProperty("text", Peer);
        QCOMPARE(named(QStringLiteral("friendAdd"))->property("enabled").toBool(), false);

        m_road.capture->clear();
        QVERIFY(pageitems::call(page, "setRemark", Peer, "Pal 'x' <b>").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(m_road.capture->bodiesWith(QStringLiteral("friend_name_tag")).size(), 1, kWaitMs);
        QCOMPARE(m_road.capture->bodiesWith(QStringLiteral("friend_name_tag")).first().value("friend_name_tag").toString(),
                 QStringLiteral("Pal 'x' <b>"));

        // The friend's message action opens the chat with the friend; what is sent there reaches
        // the peer.
        QVERIFY(quickpage::click(m_window, named<QQuickItem>(QStringLiteral("friend_") + Peer)));
        QTRY_COMPARE_WITH_TIMEOUT(page->property("current").toString(), Peer, kWaitMs);
        QVERIFY(quickpage::click(m_window, named<QQuickItem>(QStringLiteral("friendMessage"))));
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("mainView"))->property("current").toString(),
                                  QStringLiteral("message"), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("messagePane"))->property("chatAddress").toString(), Peer,
                                  kWaitMs);
        const QString text = QStringLiteral("from the friends page");
        QTRY_VERIFY_WITH_TIMEOUT(quickpage::visibleItem(m_window, QStringLiteral("chatInput")), kWaitMs);
        named(QStringLiteral("chatInput"))->setProperty("text", text);
        QVERIFY(quickpage::click(m_window, named<QQuickItem>(QStringLiteral("chatSend"))));
        QTRY_VERIFY_WITH_TIMEOUT(!m_road.peerMessages(InstanceMessage::TEXT).isEmpty()
                                     && m_road.peerMessages(InstanceMessage::TEXT).last().body.contains(text),
                                 kWaitMs);
    }

    // An account under five characters is refused on the page; nothing is sent.
    void shortFriendAccountRefused()
    {
        QObject *page = section(QStringLiteral("friends"));
        m_road.capture->clear();
        const int requests = m_road.peerEvents.eventCount(QStringLiteral("friendRequest:"));
        QVERIFY(!pageitems::call(page, "addFriend", "1234", "hi").toBool());
        QCOMPARE(page->property("notice").toString(), QStringLiteral("好友账号至少需要5个字符。"));
        QCOMPARE(page->property("busy").toBool(), false);
        // Something sent afterwards arrives alone.
        QVERIFY(facade()->setFriendPropotie(User, Peer, QStringLiteral("{\"marker\":1}")));
        QTRY_COMPARE_WITH_TIMEOUT(m_road.capture->bodiesWith(QStringLiteral("marker")).size(), 1, kWaitMs);
        QCOMPARE(m_road.capture->seen().size(), 1);
        QCOMPARE(m_road.peerEvents.eventCount(QStringLiteral("friendRequest:")), requests);
    }

    // A room made with the peer: the service's notices reach both; the creator renames, searches,
    // removes, hides and dissolves, each command reaching the service.
    void roomOfTheCreator()
    {
        QObject *page = section(QStringLiteral("rooms"));
        QVERIFY(page);
        m_road.capture->clear();
        const QString name = QStringLiteral("Crew <b>1</b>");
        QVERIFY(pageitems::call(page, "createRoom", name, QStringList {Peer}).toBool());
        QTRY_COMPARE_WITH_TIMEOUT(m_road.roomCommands(QStringLiteral("c")).size(), 1, kWaitMs);
        const QJsonObject asked = m_road.roomCommands(QStringLiteral("c")).first().bodyObject();
        QCOMPARE(asked.value("name").toString(), name);
        const QString room = asked.value("jid").toString().section(QLatin1Char('@'), 0, 0);
        QCOMPARE(room.size(), 36);
        const QString members = QString::fromUtf8(QJsonDocument(asked.value("members").toArray()).toJson());
        QVERIFY2(members.contains(m_road.jid(Peer)) && members.contains(m_road.jid(User)), qPrintable(members));

        // The service creates it for both.
        m_road.notifyRoom(QStringLiteral("c"), User, room, name, {User, Peer});
        m_road.notifyRoom(QStringLiteral("c"), Peer, room, name, {User, Peer});
        QTRY_VERIFY_WITH_TIMEOUT(m_road.peerEvents.eventCount(QStringLiteral("room:") + m_road.jid(room)) >= 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("room_") + room), kWaitMs);
        QObject *shown = pageitems::findNamed(named(QStringLiteral("room_") + room), QStringLiteral("roomName"));
        QCOMPARE(shown->property("text").toString(), name);
        QCOMPARE(shown->property("textFormat").toInt(), int(Qt::PlainText));

        pageitems::call(page, "open", room, name);
        QTRY_COMPARE_WITH_TIMEOUT(page->property("creator").toBool(), true, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("member_") + Peer), kWaitMs);
        QVERIFY(pageitems::findNamed(named(QStringLiteral("member_") + Peer), QStringLiteral("memberKick"))
                    ->property("visible")
                    .toBool());
        QVERIFY(!pageitems::findNamed(named(QStringLiteral("member_") + User), QStringLiteral("memberKick"))
                     ->property("visible")
                     .toBool());

        // Member search matches literally.
        pageitems::call(page, "searchMembers", "%");
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("memberList"))->property("count").toInt(), 0, kWaitMs);
        pageitems::call(page, "searchMembers", Peer.right(4));
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("memberList"))->property("count").toInt(), 1, kWaitMs);
        pageitems::call(page, "searchMembers", "");

        QVERIFY(pageitems::call(page, "rename", "it's Crew").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(m_road.roomCommands(QStringLiteral("s")).size(), 1, kWaitMs);
        QVERIFY(m_road.roomCommands(QStringLiteral("s")).first().body.contains(QStringLiteral("it's Crew")));
        const int peerRoomEvents = m_road.peerEvents.eventCount(QStringLiteral("room:") + m_road.jid(room));
        m_road.notifyRoom(QStringLiteral("s"), Peer, room, QStringLiteral("it's Crew"), {User, Peer});
        QTRY_VERIFY_WITH_TIMEOUT(m_road.peerEvents.eventCount(QStringLiteral("room:") + m_road.jid(room)) > peerRoomEvents,
                                 kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            pageitems::findNamed(named(QStringLiteral("room_") + room), QStringLiteral("roomName"))->property("text").toString(),
            QStringLiteral("it's Crew"), kWaitMs);

        QVERIFY(pageitems::call(page, "kick", Peer).toBool());
        QTRY_COMPARE_WITH_TIMEOUT(m_road.roomCommands(QStringLiteral("k")).size(), 1, kWaitMs);
        QVERIFY(m_road.roomCommands(QStringLiteral("k")).first().body.contains(m_road.jid(Peer)));
        QVERIFY(pageitems::call(page, "hide").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(m_road.roomCommands(QStringLiteral("m")).size(), 1, kWaitMs);
        // The room's chat on the message tab.
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("roomMessage")), "clicked"));
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("mainView"))->property("current").toString(),
                                  QStringLiteral("message"), kWaitMs);
        QObject *chat = named(QStringLiteral("messagePane"));
        QCOMPARE(chat->property("chatAddress").toString(), room);
        QCOMPARE(chat->property("chatIsRoom").toBool(), true);
        QCOMPARE(chat->property("chatTitle").toString(), QStringLiteral("it's Crew"));
        page = section(QStringLiteral("rooms"));
        QVERIFY(pageitems::call(page, "dissolve").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(m_road.roomCommands(QStringLiteral("r")).size(), 1, kWaitMs);
        QVERIFY(m_road.roomCommands(QStringLiteral("r")).first().body.contains(m_road.jid(room)));
    }

    // The creator removes one of three members: once the service has done so, the open member
    // list shows the two that are left.
    void removedMemberLeavesTheOpenList()
    {
        QObject *page = section(QStringLiteral("rooms"));
        QVERIFY(page);
        const QString room = QStringLiteral("crew3");
        const QString third = QStringLiteral("3011");
        // The service names every member the list asks about: no question is left open at the end.
        m_road.http.setHandler("GET", QStringLiteral("/mobile/getPhoneUserSimpleInfo.do"),
                               [](const FakeHttpServer::Request &request) {
                                   const QString phone = request.queryItem(QStringLiteral("phone"));
                                   return FakeHttpServer::Reply::json(
                                       QJsonDocument(QJsonObject {{"user", QJsonObject {{"name", "Member " + phone},
                                                                                        {"nickName", ""},
                                                                                        {"phone", phone}}}})
                                           .toJson());
                               });
        m_road.notifyRoom(QStringLiteral("c"), User, room, QStringLiteral("Crew 3"), {User, Peer, third});
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("room_") + room), kWaitMs);
        pageitems::call(page, "open", room, "Crew 3");
        QTRY_COMPARE_WITH_TIMEOUT(page->property("creator").toBool(), true, kWaitMs);
        auto *list = named<QQuickItem>(QStringLiteral("memberList"));
        QVERIFY(list);
        // The rows the list shows, by account.
        const auto shown = [list] {
            QStringList accounts = rowAccounts(list);
            accounts.sort();
            return accounts;
        };
        QTRY_COMPARE_WITH_TIMEOUT(shown(), (QStringList {User, Peer, third}), kWaitMs);
        QObject *kick = pageitems::findNamed(named(QStringLiteral("member_") + Peer), QStringLiteral("memberKick"));
        QVERIFY(kick);
        m_road.capture->clear();
        QVERIFY(QMetaObject::invokeMethod(kick, "clicked"));
        QTRY_COMPARE_WITH_TIMEOUT(m_road.roomCommands(QStringLiteral("k")).size(), 1, kWaitMs);
        m_road.notifyRoom(QStringLiteral("k"), User, room, QStringLiteral("Crew 3"), {User, third});
        QTRY_COMPARE_WITH_TIMEOUT(shown(), (QStringList {User, third}), kWaitMs);
        const auto nameShown = [this](const QString &account) {
            QObject *row = named(QStringLiteral("member_") + account);
            QObject *name = row ? pageitems::findNamed(row, QStringLiteral("memberName")) : nullptr;
            return name && name->property("text").toString() != account;
        };
        QTRY_VERIFY_WITH_TIMEOUT(nameShown(User) && nameShown(third), kWaitMs);
    }

    // A member is found by the name the member list shows (a contact stored by phone number, who
    // has no SIP row) and by the account, typed into the search field.
    void memberSearchByShownName_data()
    {
        const QString Pat = QStringLiteral("13900000005");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("shown name") << "Pat" << QStringList {Pat};
        QTest::newRow("name, other case") << "peer" << QStringList {Pat};
        QTest::newRow("number") << "0005" << QStringList {Pat};
        QTest::newRow("nobody") << "Quentin" << QStringList {};
        QTest::newRow("percent") << "%" << QStringList {};
    }
    void memberSearchByShownName()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, found);
        // A number of its own, which no other function names.
        const QString Pat = QStringLiteral("13900000005");
        if (idOf(Pat) <= 0)
            QVERIFY(addByPage(QStringLiteral("Pat Peer"), Pat) > 0);
        QObject *page = section(QStringLiteral("rooms"));
        const QString room = QStringLiteral("patroom");
        if (!named(QStringLiteral("room_") + room))
            m_road.notifyRoom(QStringLiteral("c"), User, room, QStringLiteral("Pat's room"), {User, Pat});
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("room_") + room), kWaitMs);
        pageitems::call(page, "open", room, "Pat's room");
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("member_") + Pat), kWaitMs);
        QCOMPARE(pageitems::findNamed(named(QStringLiteral("member_") + Pat), QStringLiteral("memberName"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("Pat Peer"));
        auto *field = named<QQuickItem>(QStringLiteral("memberSearch"));
        QVERIFY(field);
        field->setProperty("text", typed);
        auto *list = named<QQuickItem>(QStringLiteral("memberList"));
        const auto shown = [list] { return rowAccounts(list); };
        QTRY_COMPARE_WITH_TIMEOUT(shown(), found, kWaitMs);
        field->setProperty("text", QString());
    }

    // A person the user knows (a friend who is also the contact "Pat Peer") is shown by name, not
    // by number: the friends list and the new room's picker, where the person is listed once.
    void personNamedWhereKnown()
    {
        if (idOf(Peer) <= 0)
            QVERIFY(addByPage(QStringLiteral("Pat Peer"), Peer) > 0);
        QVERIFY(m_steps.run(this, {"friendRequestToThePeer"}));
        QObject *friendsPage = section(QStringLiteral("friends"));
        friendsPage->setProperty("view", 0);
        facade()->reloadFriendList();
        QObject *friendRow = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((friendRow = named(QStringLiteral("friend_") + Peer)), kWaitMs);
        const QString known
            = pageitems::findNamed(friendRow, QStringLiteral("friendName"))->property("text").toString();
        QVERIFY2(!known.isEmpty() && known != Peer, qPrintable(known));

        QObject *rooms = section(QStringLiteral("rooms"));
        QObject *creator = named(QStringLiteral("roomCreator"));
        QVERIFY(rooms && creator);
        QVERIFY(QMetaObject::invokeMethod(creator, "open"));
        QTRY_VERIFY_WITH_TIMEOUT(creator->property("opened").toBool(), kWaitMs);
        QObject *asFriend = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((asFriend = named(QStringLiteral("pickFriend_") + Peer)), kWaitMs);
        QCOMPARE(asFriend->property("text").toString(), known);
        auto *asContact = named<QQuickItem>(QStringLiteral("pickContact_") + Peer);
        QVERIFY2(!asContact || !asContact->isVisible(), "listed under the friends and again under the contacts");
        QVERIFY(QMetaObject::invokeMethod(creator, "close"));
        QTRY_VERIFY_WITH_TIMEOUT(!creator->property("visible").toBool(), kWaitMs);
    }

    // In a room the peer created, the user gets no kick, rename, invite or dissolve.
    void roomOfAnotherCreator()
    {
        QObject *page = section(QStringLiteral("rooms"));
        // A member the program knows no name for: the server's answer names it.
        const QString stranger = QStringLiteral("13900000007");
        m_road.http.setHandler("GET", QStringLiteral("/mobile/getPhoneUserSimpleInfo.do"),
                               [stranger](const FakeHttpServer::Request &request) {
                                   return request.queryItem(QStringLiteral("phone")) == stranger
                                       ? FakeHttpServer::Reply::json(
                                           R"({"user":{"name":"Stan <b>","nickName":"","phone":"13900000007"}})")
                                       : FakeHttpServer::Reply::json(R"({"user":{}})");
                               });
        m_road.notifyRoom(QStringLiteral("c"), User, QStringLiteral("theirs"), QStringLiteral("Theirs"),
                          {Peer, User, stranger});
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("room_theirs")), kWaitMs);
        pageitems::call(page, "open", "theirs", "Theirs");
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("member_") + Peer), kWaitMs);
        QCOMPARE(page->property("creator").toBool(), false);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("member_") + stranger), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(pageitems::findNamed(named(QStringLiteral("member_") + stranger), QStringLiteral("memberName"))
                                      ->property("text")
                                      .toString(),
                                  QStringLiteral("Stan <b>"), kWaitMs);
        QStringList asked;
        for (const FakeHttpServer::Request &request :
             appserver::requestsTo(m_road.http, QStringLiteral("/mobile/getPhoneUserSimpleInfo.do")))
            asked << request.queryItem(QStringLiteral("phone"));
        QVERIFY2(asked.contains(stranger), qPrintable(asked.join(',')));
        QVERIFY(!pageitems::findNamed(named(QStringLiteral("member_") + Peer), QStringLiteral("memberKick"))
                     ->property("visible")
                     .toBool());
        QVERIFY(!named<QQuickItem>(QStringLiteral("roomRename"))->isVisible());
        QVERIFY(!named<QQuickItem>(QStringLiteral("roomDissolve"))->isVisible());
        m_road.capture->clear();
        QVERIFY(!pageitems::call(page, "kick", Peer).toBool());
        QVERIFY(!pageitems::call(page, "rename", "Mine").toBool());
        QVERIFY(!pageitems::call(page, "dissolve").toBool());
        QVERIFY(!pageitems::call(page, "invite", "13900000003").toBool());
        QCOMPARE(m_road.roomCommands(QStringLiteral("k")).size() + m_road.roomCommands(QStringLiteral("s")).size()
                     + m_road.roomCommands(QStringLiteral("r")).size() + m_road.roomCommands(QStringLiteral("i")).size(),
                 0);
    }

    // A room dissolved, by the user who created it or by the peer who did: "Dissolve" asks first;
    // once the service tells both clients, the room leaves the groups and the page, its open chat
    // says it was dissolved and takes nothing more.
    void dissolvedRoomEnds_data()
    {
        QTest::addColumn<bool>("own");
        QTest::newRow("by the user") << true;
        QTest::newRow("by the peer") << false;
    }
    void dissolvedRoomEnds()
    {
        QFETCH(bool, own);
        QObject *page = section(QStringLiteral("rooms"));
        QVERIFY(page);
        const QString room = own ? QStringLiteral("ours-ending") : QStringLiteral("theirs-ending");
        const QString name = own ? QStringLiteral("Ours ending") : QStringLiteral("Theirs ending");
        const QStringList members = own ? QStringList {User, Peer} : QStringList {Peer, User};
        const QString peerRoom = QStringLiteral("room:") + m_road.jid(room);
        for (const QString &account : {User, Peer})
            m_road.notifyRoom(QStringLiteral("c"), account, room, name, members);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("room_") + room), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_road.peerEvents.eventCount(peerRoom) >= 1, kWaitMs);
        pageitems::call(page, "open", room, name);
        QTRY_COMPARE_WITH_TIMEOUT(page->property("room").toString(), room, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(page->property("creator").toBool(), own, kWaitMs);
        m_road.capture->clear();

        if (own) {
            // Asked first; No sends nothing, Yes sends the order.
            auto *question = named(QStringLiteral("roomDissolveQuestion"));
            QVERIFY(question);
            QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("roomDissolve")), "clicked"));
            QTRY_VERIFY_WITH_TIMEOUT(question->property("opened").toBool(), kWaitMs);
            QVERIFY(question->property("text").toString().contains(name));
            QVERIFY(QMetaObject::invokeMethod(question, "reject"));
            QTRY_VERIFY_WITH_TIMEOUT(!question->property("visible").toBool(), kWaitMs);
            QTest::qWait(300);
            QCOMPARE(m_road.roomCommands(QStringLiteral("r")).size(), 0);
            QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("roomDissolve")), "clicked"));
            QTRY_VERIFY_WITH_TIMEOUT(question->property("opened").toBool(), kWaitMs);
            QVERIFY(QMetaObject::invokeMethod(question, "accept"));
        } else {
            QVERIFY(m_road.peer->destoryRoom(room));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_road.roomCommands(QStringLiteral("r")).size(), 1, kWaitMs);
        QVERIFY(m_road.roomCommands(QStringLiteral("r")).first().body.contains(m_road.jid(room)));

        // The room's chat is open when the service's word comes, to both.
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("roomMessage")), "clicked"));
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("messagePane"))->property("chatAddress").toString(), room,
                                  kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(quickpage::visibleItem(m_window, QStringLiteral("chatInput")), kWaitMs);
        const int peerEvents = m_road.peerEvents.eventCount(peerRoom);
        for (const QString &account : {User, Peer})
            m_road.notifyRoom(QStringLiteral("r"), account, room, name, members);
        QTRY_VERIFY_WITH_TIMEOUT(m_road.peerEvents.eventCount(peerRoom) > peerEvents, kWaitMs);

        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("chatNotMember"))->property("visible").toBool(), kWaitMs);
        QCOMPARE(named(QStringLiteral("chatNotMember"))->property("text").toString(),
                 QCoreApplication::translate("ChatInput", "该群聊已解散，无法再发送消息。"));
        QVERIFY(!qobject_cast<QQuickItem *>(named(QStringLiteral("chatInput")))->isEnabled());
        const QString said
            = QStringLiteral("%") + QCoreApplication::translate("KorvaneImSDK", "群聊已解散") + QStringLiteral("%");
        const QString notices = QStringLiteral(
            "select count(1) from sms_messages where sms_address=? and grouptalk=1 and sms_text like ?");
        QTRY_COMPARE_WITH_TIMEOUT(dbtest::scalar(notices, {room, said}).toInt(), 1, kWaitMs);
        const int before = m_road.capture->seen().size();
        QVERIFY(!facade()->sendTextMessageTo(room, QStringLiteral("anyone?"), InstanceMessage::TEXT, QString(), true));
        QTest::qWait(300);
        QCOMPARE(m_road.capture->seen().size(), before);

        // Gone from the groups and from the page, which says why.
        page = section(QStringLiteral("rooms"));
        QTRY_VERIFY_WITH_TIMEOUT(!named(QStringLiteral("room_") + room), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(page->property("room").toString(), QString(), kWaitMs);
        QCOMPARE(notice(page), QCoreApplication::translate("RoomsPage", "群聊“%1”已解散").arg(name));

        // Heard again, it changes nothing more.
        const int heard = logcapture::count(QStringLiteral("dissolved already"));
        m_road.notifyRoom(QStringLiteral("r"), User, room, name, members);
        QTRY_VERIFY_WITH_TIMEOUT(logcapture::count(QStringLiteral("dissolved already")) > heard, kWaitMs);
        QCOMPARE(dbtest::scalar(notices, {room, said}).toInt(), 1);
        const QStringList warned = logcapture::bindingWarnings({"RoomsPage.qml", "ChatInput.qml", "MeetingConfirm.qml"});
        QVERIFY2(warned.isEmpty(), qPrintable(warned.join(QLatin1Char('\n'))));
    }

    // The friend and room searches match what was typed literally.
    void friendAndRoomSearches_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("rows");
        QTest::newRow("friend by account") << "friends" << "friendSearch" << "friendList" << Peer.right(4) << 1;
        QTest::newRow("friend, percent") << "friends" << "friendSearch" << "friendList" << "%" << 0;
        QTest::newRow("room by name") << "rooms" << "roomSearch" << "roomList" << "it's" << 1;
        QTest::newRow("room, underscore") << "rooms" << "roomSearch" << "roomList" << "_" << 0;
    }
    void friendAndRoomSearches()
    {
        // The friend and the room renamed "it's Crew" that they leave.
        QVERIFY(m_steps.run(this, {"friendRequestToThePeer", "roomOfTheCreator"}));
        QFETCH(QString, section);
        QFETCH(QString, field);
        QFETCH(QString, list);
        QFETCH(QString, typed);
        QFETCH(int, rows);
        QObject *page = this->section(section);
        page->setProperty("view", 0);
        named(field)->setProperty("text", typed);
        QTRY_COMPARE_WITH_TIMEOUT(named(list)->property("count").toInt(), rows, kWaitMs);
        named(field)->setProperty("text", QString());
        QTRY_VERIFY_WITH_TIMEOUT(named(list)->property("count").toInt() >= 1, kWaitMs);
    }

    // With the IM link down no status comes: the add waits its three seconds with the button off,
    // then says the service did not answer, with the IM link's state. (With the broker merely
    // stopped the library keeps the request for the reconnection and reports it sent.)
    void friendCommandWithoutTheService()
    {
        QObject *page = section(QStringLiteral("friends"));
        emit imtest::im()->unRegisterToImServer();
        imtest::flushAdapterThread();
        QTRY_VERIFY_WITH_TIMEOUT(KorvaneImSDK::waitForUnregistrations(0), kWaitMs);
        // Seen during the wait: the state in words, the add button off.
        bool busyShown = false;
        bool addOff = false;
        QTimer::singleShot(500, this, [&] {
            busyShown = named<QQuickItem>(QStringLiteral("friendsBusy"))->isVisible();
            addOff = !named(QStringLiteral("friendAdd"))->property("enabled").toBool();
        });
        named(QStringLiteral("friendAccount"))->setProperty("text", QStringLiteral("13900000009"));
        QVERIFY(!pageitems::call(page, "addFriend", "13900000009", "hi").toBool());
        QVERIFY(busyShown);
        QVERIFY(addOff);
        QVERIFY(!named<QQuickItem>(QStringLiteral("friendsBusy"))->isVisible());
        const QString notice = page->property("notice").toString();
        QVERIFY2(notice.startsWith(QStringLiteral("即时消息服务拒绝了请求或没有应答")), qPrintable(notice));
        QVERIFY2(!notice.contains(QStringLiteral("已连接")), qPrintable(notice));
        QCOMPARE(page->property("busy").toBool(), false);
    }
};

// With the program's application object, which runs the main-thread hops.
FD_DATABASE_TEST_MAIN(TestContactPages)
#include "tst_contactpages.moc"
