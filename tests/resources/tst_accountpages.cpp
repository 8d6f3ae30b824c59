// The account pages beside the sign-in and in the setting tab, on the main page as start-up loads
// it: tenants of a number, the sign-in by verification code, registration, password reset and
// change, against the application server, a SIP registrar and an MQTT broker.
#include "../QrcodeDel/QrTestSupport.h"
#include "ApplicationServer.h"
#include "DatabaseTestSupport.h"
#include "ImCapture.h"
#include "KamailioRegistrar.h"
#include "LogCapture.h"
#include "MosquittoBroker.h"
#include "ProfileTestSupport.h"
#include "QmlPageItems.h"
#include "QuickPage.h"
#include "TestEnvironment.h"

#include "app/appstate.h"
#include "app/authinfo.h"
#include "common/filedialogs.h"
#include "common/logclass.h"
#include "customized_version/customizedversion.h"
#include "korvanephoneimpl/korvanephonesdk.h"
#include "settings/ConfigSettings.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tvshareservice.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// The QTRY_ macros poll and go on as soon as their condition holds, so the thirty seconds are
// spent only when something is wrong. The short fixed qWait calls further down serve the opposite
// case, where a function shows that nothing happens and there is no condition to wait for.
constexpr int kWaitMs = 30000;
// The number of the one account initTestCase registers, known to both application servers. The
// other numbers in the tests are made up on the spot and belong to no account at the start.
const char kPhone[] = "13900000002";
// Holds "&", "%" and "=" on purpose: they have a meaning in a form body, so a field sent unescaped
// would be cut or altered. It is the password only until passwordReset and passwordChangeByKeys
// replace it on m_server; functions after them read the current one from the server's account.
const char kPassword[] = "old&p%w=1";
const char kSipUser[] = "1002";
// Written by initTestCase as the log of the run before and compared byte for byte with the upload
// in crashReportOffered, so a report that took the running program's log instead would fail.
const QByteArray kKilledRunLog = "the killed run's last words\n";
// Markup a server may send: the pages show it as it stands.
const char kMarkup[] = "<b>x</b>";

SoftPhoneManager *config()
{
    return SoftPhoneManager::instance();
}

// Given as an int because QCOMPARE wants the same type on both sides and prints numbers when they
// differ; the callers cast the enumerator in the same way.
int status()
{
    return int(config()->getLoginStatu());
}

// Asks the program's settings at the moment of the call and gives the value as text, so a check
// can compare it with what the user typed. tenantGoesWithTheSignIn uses it to see that values were
// stored unescaped.
QString stored(const char *key)
{
    return config()->value(QString(), QString::fromLatin1(key)).toString();
}

// One value of the SIP library's settings file, by its dotted key.
QString librarySetting(const QString &key)
{
    // The file is opened and read again on each call, so a QTRY wait on this function sees the
    // program's write as soon as it is on disk.
    QFile file(ConfigSettings::getFilePath());
    // A text no setting has, so that a missing file is told apart from a missing key, which gives
    // an empty string.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<no file>");
    // Walks down one object per part of the key: "Log.level" takes the object under "Log", then
    // the value under "level". A part that is not there yields an undefined value, whose object is
    // empty, so the walk goes on without a check and ends in an empty string.
    QJsonValue value = QJsonDocument::fromJson(file.readAll()).object();
    for (const QString &part : key.split(QLatin1Char('.')))
        value = value.toObject().value(part);
    // Going through QVariant also turns numbers and booleans into text; QJsonValue's own toString
    // would give an empty string for them.
    return value.toVariant().toString();
}

} // namespace

// Lets a whole server reply be a column of a test table: addColumn and QFETCH carry their values
// as registered types. The macro specialises a Qt template, so it stands outside any namespace and
// ahead of the class that uses it.
Q_DECLARE_METATYPE(FakeHttpServer::Reply)

class TestAccountPages : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;
    // Started before the account and the stored profile are made, since both take their SIP data
    // from it: the account gets its password and domain, and useSignInServers is handed the
    // registrar itself.
    KamailioRegistrar m_registrar {QStringLiteral("sip-secret")};
    // Filled by startBrokerWithCapture together with the capture below; its host and port go into
    // the stored profile.
    std::unique_ptr<MosquittoBroker> m_broker;
    // Belongs to the broker above, and cleanupTestCase lets it go first for that reason.
    std::unique_ptr<ImCapture> m_capture;
    // The first profile's application server. Its recorded requests are cleared before each
    // function, but its accounts last for the whole run: a password changed in one function is the
    // one the next has to use.
    ApplicationServer m_server;
    // The application server of a second stored profile, "Branch office".
    ApplicationServer m_branch;
    // Stays at -1 until initTestCase has added the row. The tests build the list row's object name
    // from it, "profile_" and the id.
    int m_branchProfile = -1;
    // The TV share service.
    FakeHttpServer m_tv;
    // Loaded once and shared by the functions, so the page carries its state from one to the next:
    // signed in or not, the tab shown, texts left in fields. A function therefore brings the page
    // to the state it needs before it starts.
    pageitems::MainPage m_page;
    // Null until the page is loaded. cleanupTestCase tests it because Qt Test runs that function
    // after a failed initTestCase too.
    QQuickWindow *m_window = nullptr;
    // The TV upload's percents as the page's sender reports them.
    QList<double> m_tvPercents;

    // Searches the window on each call instead of keeping pointers, because loaders and lists make
    // and drop their items while the tests run. It gives null when no such object exists at that
    // moment, which some waits use as their condition.
    QObject *named(const QString &name) const { return pageitems::findNamed(m_window, name); }
    // The object behind the whole sign-in: the helpers call its login, logout and relogin and wait
    // on its busy and closingDatabase properties.
    QObject *signIn() const { return named(QStringLiteral("signIn")); }

    // A label shows the text as it stands, markup included.
    static bool showsPlain(QObject *label, const QString &text)
    {
        // The format is checked as well as the text, because the text property reads the same
        // whether the label draws "<b>x</b>" as typed or as a bold x. A null label counts as not
        // shown. The text need only be contained, so a label may have its own words around it.
        return label && label->property("textFormat").toInt() == Qt::PlainText
            && label->property("text").toString().contains(text);
    }

    // Sets the property without any key press, so it does for filling a form but not for testing
    // what a field does while the user types; that is what focusField and typeText are for.
    void setText(const char *field, const QString &text)
    {
        // A failed QVERIFY2 returns from this helper alone, and the calling test function carries
        // on. The field's name is given as the message so the log tells which one was missing.
        QObject *item = named(QString::fromLatin1(field));
        QVERIFY2(item, field);
        item->setProperty("text", text);
    }

    // Raises the button's signal directly, without a mouse position, so it also works on a button
    // scrolled out of view. Where the position or the input itself matters, the tests use
    // quickpage::click or clickInView.
    void click(const char *button)
    {
        QObject *item = named(QString::fromLatin1(button));
        QVERIFY2(item, button);
        // A real click on a disabled button does nothing, but a signal raised from here would run
        // the handler all the same. Without this check a test could press a button the user
        // cannot.
        QVERIFY2(item->property("enabled").toBool(), button);
        QVERIFY(QMetaObject::invokeMethod(item, "clicked"));
    }

    // The keys go to whatever has the focus in the window, so focusField comes first.
    void typeText(const QString &text)
    {
        // The characters pass through Latin-1, so the text must keep to it; a Chinese character
        // could not be typed this way.
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1());
    }

    // Focus on a field, as a click on it gives it (the field may be scrolled out of view).
    void focusField(const char *field)
    {
        // The cast gives null both for a missing object and for one that is no visual item, and
        // the check below stops on either.
        auto *item = qobject_cast<QQuickItem *>(named(QString::fromLatin1(field)));
        QVERIFY2(item, field);
        // The window is made active first, since the focus and the keys that follow belong to the
        // active window. Another window on the desktop may have taken that place in the meantime.
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        // forceActiveFocus also hands the focus to the scopes around the field, such as a dialog;
        // plain focus would count only inside its own scope.
        item->forceActiveFocus(Qt::MouseFocusReason);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->activeFocusItem(), item, kWaitMs);
    }

    // The object name of the focused item, or an empty string when nothing has the focus or the
    // item has no name, so a comparison fails with a readable text instead of a null pointer.
    QString focused() const
    {
        return m_window->activeFocusItem() ? m_window->activeFocusItem()->objectName() : QString();
    }

    // The file parts of an upload by their type: "file" for a log, "image/jpeg" for a picture.
    static QList<QByteArray> filesOf(const FakeHttpServer::Request &request, const char *type)
    {
        // Chooses by content type, not by field name, and keeps the order of the upload. A type
        // that does not occur gives an empty list, which the callers' size checks catch.
        QList<QByteArray> found;
        for (const auto &part : request.parts)
            if (part.contentType == QLatin1String(type))
                found << part.content;
        return found;
    }

    // The data location depends on the organisation and application names, so the path is worked
    // out when asked for and not kept in a constant made before they are set.
    static QString configFile()
    {
        return QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/config.sqlite");
    }

    // Runs statements on "config.sqlite" as another program would; the last one's first value.
    static QVariant onConfigFile(const QStringList &statements, const QVariantList &values = {})
    {
        // Declared outside the block below because it must outlive the connection. It is
        // overwritten by each statement, so a select has to stand last for its value to be
        // returned.
        QVariant last;
        {
            // A connection with its own name leaves the program's connections alone. The
            // statements share it, so a temporary table made by the first is there for the ones
            // after.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("profileprobe"));
            db.setDatabaseName(configFile());
            if (db.open()) {
                for (const QString &statement : statements) {
                    QSqlQuery query(db);
                    query.prepare(statement);
                    // The whole list of values is bound to each statement that has a "?", and none
                    // to the others. In initTestCase only the update has one, so the address goes
                    // there; a list of statements with different values would need separate calls.
                    for (const QVariant &value : values)
                        if (statement.contains(QLatin1Char('?')))
                            query.addBindValue(value);
                    // A failed statement is only logged and the next one still runs. The query
                    // then has no row, so the value becomes an invalid QVariant, which reads as 0
                    // or an empty string; the callers check for that.
                    if (!query.exec())
                        qWarning() << "config file:" << statement << query.lastError().text();
                    last = query.next() ? query.value(0) : QVariant();
                }
            }
            // The database and query objects go out of scope at the end of this block, before the
            // connection's name is removed. Qt warns that a connection is still in use when one of
            // them is alive at that point.
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("profileprobe"));
        return last;
    }

    // Reads the label without a null check, so the sign-in form has to be on the page when this is
    // called.
    QString loginError() const { return named(QStringLiteral("loginError"))->property("text").toString(); }

    // Does nothing to the account when it is signed in already, so a function can call it whatever
    // ran before. The password is read from the server's account, because earlier functions may
    // have changed it there.
    void signInAgain()
    {
        if (status() != SoftPhoneManager::LoginSuccessStatu)
            passwordSignIn(QString::fromLatin1(kPhone), m_server.account(QString::fromLatin1(kPhone)).password);
        // Checked before the wait below: a refused sign-in shows up here at once, with the status
        // it ended in, and not as thirty seconds without a main view.
        QCOMPARE(status(), int(SoftPhoneManager::LoginSuccessStatu));
        // The signed-in view is made in slices after the sign-in.
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("mainView")), kWaitMs);
    }

    // Sees only that nothing is running now, which is also true when nothing was started. The
    // callers therefore check the status or the message afterwards.
    void waitUntilNotBusy()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!signIn()->property("busy").toBool(), kWaitMs);
    }

    // Can be called when nobody is signed in: the logout is left out and the waits below find
    // their conditions met.
    void signOut()
    {
        if (status() == SoftPhoneManager::LoginSuccessStatu)
            QVERIFY(QMetaObject::invokeMethod(signIn(), "logout"));
        // The status alone does not tell that a sign-out is over. These waits let the account's
        // database finish closing, the program's state fall back to not registered and the form
        // return, so that the next sign-in starts from a settled page.
        QTRY_VERIFY_WITH_TIMEOUT(!signIn()->property("closingDatabase").toBool(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(AppState::instace()->getGloabeState(), AppState::NOT_REGISTERED, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("signInForm")), kWaitMs);
    }

    // Calls the page's own login function with the two values given and neutral ones for the other
    // four. It returns after a refused sign-in as well as after an accepted one; the caller
    // compares the status with what it expects.
    void passwordSignIn(const QString &phone, const QString &password)
    {
        // Functions written in QML take and return QVariant when called from C++, so each argument
        // is wrapped as one, the boolean included. With plain types the call would not find the
        // function.
        QVERIFY(QMetaObject::invokeMethod(signIn(), "login", Q_ARG(QVariant, phone), Q_ARG(QVariant, password),
                                          Q_ARG(QVariant, false), Q_ARG(QVariant, QString()),
                                          Q_ARG(QVariant, QString()), Q_ARG(QVariant, QString())));
        waitUntilNotBusy();
    }

    // The account's own form dialog, opened on one of its pages as the sign-in form's button does.
    void openAccountForms(const char *button)
    {
        // After a sign-out or a fresh load the form may still be on its way, and its buttons come
        // with it.
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("signInForm")), kWaitMs);
        click(button);
        // A popup counts as opened once its opening transition has ended. Waiting for that, and
        // not merely for it to be visible, lets the fields take the focus and the keys straight
        // away.
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("accountForms"))->property("opened").toBool(), kWaitMs);
    }

    // The dialog's pages share this one label, so it shows the outcome of whichever page was used
    // last; the "tabMessage" row of firstPagesFaults checks that changing the page empties it.
    QString accountFormsMessage() const
    {
        return named(QStringLiteral("accountFormsMessage"))->property("text").toString();
    }

    // The signed-in setting tab.
    void openSettingTab()
    {
        // The main view is made piece by piece after a sign-in, so it is waited for before it is
        // used.
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("mainView")), kWaitMs);
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("mainView")), "openTab",
                                          Q_ARG(QVariant, QStringLiteral("setting"))));
        // The password button stands for the tab as a whole: once it can be found, the tab's
        // content has been made.
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("changePassword")), kWaitMs);
    }

    // The killed run's report is offered as the page comes up, in a modal dialog that takes the
    // clicks meant for the page until it is answered (crashReportOffered answers it).
    void declineCrashReportOffer()
    {
        // When crashReportOffered has run, the offer is hidden and this returns at once. When a
        // function is started alone from the command line, the offer is still open and would
        // swallow the mouse clicks on the rows.
        QObject *offer = named(QStringLiteral("crashReportOffer"));
        if (!offer || !offer->property("visible").toBool())
            return;
        click("crashReportDecline");
        QTRY_VERIFY_WITH_TIMEOUT(!offer->property("visible").toBool(), kWaitMs);
    }

    // Signed in and on the setting tab, as the functions before leave the page.
    void onSettingTabSignedIn()
    {
        // Gives each function of the setting tab its starting point, so it can also be run by
        // itself.
        signInAgain();
        openSettingTab();
    }

    // The setting tab made again, as a sign-in makes it.
    void remakeSettingTab()
    {
        // The tab sits in a loader, and setting its active property to false destroys the content.
        // Pointers to items of the tab taken before this call are dead afterwards and must be
        // looked up again.
        QObject *loader = named(QStringLiteral("settingTab"));
        QVERIFY(loader);
        loader->setProperty("active", false);
        // Without waiting for the old button to go, the wait at the end could find it and return
        // before the new tab exists.
        QTRY_VERIFY_WITH_TIMEOUT(!named(QStringLiteral("tvOpen")), kWaitMs);
        loader->setProperty("active", true);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("tvOpen")), kWaitMs);
    }

    // What is wrong with where the names of a profile list's rows in view stand: each starts at
    // its row's own padding and ends before the row's radio button. Empty when nothing is.
    QString profileRowFaults(QObject *list)
    {
        // Compares positions in scene coordinates, where the row, its text and its button can be
        // measured against each other whatever their parents are.
        QStringList faults;
        // Counts the rows really measured, so that a list with nothing made yet is not taken for
        // one without faults.
        int made = 0;
        // A null list counts as empty and ends in "no rows".
        const int count = list ? list->property("count").toInt() : 0;
        for (int i = 0; i < count; ++i) {
            // The list makes items only for rows in view; for the others itemAtIndex gives null,
            // and the loop passes over them.
            QQuickItem *row = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, i));
            auto *name = row ? row->property("contentItem").value<QQuickItem *>() : nullptr;
            auto *button = row ? row->property("indicator").value<QQuickItem *>() : nullptr;
            if (!name || !button)
                continue;
            ++made;
            // Example: a row at scene x 100 with a left padding of 8 starts its content at 108. If
            // the name begins there but has a left padding of 20 of its own, its text starts at
            // 128, and the row is reported as starting 20 px in.
            const qreal rowStart = row->mapToScene(QPointF(row->property("leftPadding").toReal(), 0)).x();
            const qreal nameStart = name->mapToScene(QPointF(name->property("leftPadding").toReal(), 0)).x();
            // The name's right padding is taken off, because the room it keeps free is just where
            // the radio button may stand.
            const qreal nameEnd
                = name->mapToScene(QPointF(name->width() - name->property("rightPadding").toReal(), 0)).x();
            const QRectF drawn = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
            // One pixel is allowed for rounding.
            if (nameStart > rowStart + 1)
                faults
                    << QStringLiteral("%1 starts %2 px into its row").arg(row->objectName()).arg(nameStart - rowStart);
            // Two horizontal ranges overlap when each begins before the other ends; half a pixel
            // lets them touch. With a name from 108 to 300, a button from 290 to 310 overlaps, and
            // one from 300 to 320 does not. The test holds for a button on either side of the
            // name.
            if (drawn.left() < nameEnd - 0.5 && drawn.right() > nameStart + 0.5)
                faults << QStringLiteral("%1 runs under its radio button").arg(row->objectName());
        }
        // "no rows" is a fault like the others, so a caller polling for an empty text keeps
        // waiting until the list has made its rows.
        return made == 0 ? QStringLiteral("no rows") : faults.join(QStringLiteral("; "));
    }

    // The flickable the item scrolls in.
    static QQuickItem *flickableOf(QQuickItem *item)
    {
        // Starts at the parent, so the item itself is not considered, and returns the nearest
        // match; a null item or one outside a flickable gives null. The type is asked for by its
        // class name because Qt has no public header for it.
        for (QQuickItem *up = item ? item->parentItem() : nullptr; up; up = up->parentItem())
            if (up->inherits("QQuickFlickable"))
                return up;
        return nullptr;
    }

public slots:
    // Kept out of the private slots, because Qt Test would run it there as a test function. The
    // signal carries no value, so the percent is read from the object that sent it, which makes
    // the slot usable only through a connection.
    void recordTvPercent() { m_tvPercents << sender()->property("uploadPercent").toDouble(); }

private slots:
    void initTestCase()
    {
        // Installed ahead of everything else so that the counts taken later, such as the one that
        // shows the placeholder TV host was not contacted, cover the log from the start of the
        // run.
        logcapture::install();
        QVERIFY(m_install.isValid());
        QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
        // The servers are started before the profile is stored, since the profile is to hold the
        // addresses they listen on.
        QVERIFY(m_registrar.start());
        QVERIFY(startBrokerWithCapture(m_broker, m_capture, "accountpages-capture", kWaitMs));
        // The last value is the verification code the server will accept for this number:
        // signInByCode and passwordReset enter it, and signInByCode also tries another that is
        // refused. Like the password it has characters that need escaping in a form.
        m_server.addAccount({QString::fromLatin1(kPhone), QString::fromLatin1(kPassword), QStringLiteral("Bo"),
                             QString::fromLatin1(kSipUser), m_registrar.password(), m_registrar.domain(), QString(),
                             QStringLiteral("1&%=9")});
        QVERIFY(m_server.start());
        // Must come before the copy below, which takes its server addresses from the default
        // profile as it stands in the file.
        QVERIFY(profiletest::useSignInServers(m_registrar, m_broker->host(), m_broker->port(),
                                              m_server.url(QStringLiteral("/")).toString()));
        // A second stored profile: the same servers but for the application server.
        m_branch.addAccount(m_server.account(QString::fromLatin1(kPhone)));
        QVERIFY(m_branch.start());
        // The row is copied through a temporary table so that its columns need not be named here,
        // and a column added to the table later is copied too. In the copy the id is replaced by
        // the highest one plus 1, for instance 3 when ids 1 and 2 exist, and isDefault is cleared
        // so that a single default remains. The temporary table goes with the connection.
        const QStringList copyOfTheDefault {
            QStringLiteral("create temp table branch as select * from configprofile where isDefault = 1"),
            QStringLiteral("update branch set id = (select max(id) + 1 from configprofile), "
                           "profile_name = 'Branch office', isDefault = 0, appServerBaseUrl = ?"),
            QStringLiteral("insert into configprofile select * from branch"), QStringLiteral("select id from branch")};
        // The new address is bound to the "?" of the update, and the closing select gives back the
        // new row's id.
        m_branchProfile = onConfigFile(copyOfTheDefault, {m_branch.url(QStringLiteral("/")).toString()}).toInt();
        // If the copy failed, the last select has no value and reads as 0, so the run stops here
        // and not later at a row that cannot be found.
        QVERIFY(m_branchProfile > 0);
        // As the program's start does.
        PhoneSettings::instance()->init();

        // The run before this one was killed: its log is there, its end was not recorded.
        QVERIFY(QDir().mkpath(LogClass::getLastLogPath()));
        // Goes into the folder for the previous run's log, apart from the current one, which the
        // feedback function appends to.
        QFile lastLog(LogClass::getLastLogPath() + QStringLiteral("/log.txt"));
        QVERIFY(lastLog.open(QIODevice::WriteOnly));
        lastLog.write(kKilledRunLog);
        // Closed here so that the text is on disk before the page is loaded and looks for it.
        lastLog.close();
        {
            // The block ends the QSettings object, which writes its values to the file when
            // destroyed. Without it the mark could still be in memory when the page loads.
            QSettings runState(LogClass::getLogPath() + QStringLiteral("/Fonedesk2/appEndStatus.ini"), QSettings::IniFormat);
            runState.setValue(QStringLiteral("Status/endProperly"), QStringLiteral("false"));
        }

        // Loaded after the profiles, the old log and the run mark are in place, because the
        // start-up of the page acts on them.
        m_window = m_page.load();
        QVERIFY(m_window);
        // The functions begin with the offer fully open, so declineCrashReportOffer finds it there
        // and does not return too early.
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("crashReportOffer"))
                                     && named(QStringLiteral("crashReportOffer"))->property("opened").toBool(),
                                 kWaitMs);
    }

    void cleanupTestCase()
    {
        // Signs out while the servers still run, so the logout has someone to answer it. The
        // checks cover a run in which the page did not load.
        if (m_window && signIn())
            signOut();
        // Taken down in the reverse of how it was put up: the page first, then the capture, the
        // broker it came with, and the log hook last.
        m_page.unload();
        m_capture.reset();
        m_broker.reset();
        logcapture::uninstall();
    }

    // Runs before each function and each row of a table, so the request counts in a function are
    // its own. It touches m_server only: functions that use m_branch clear that server themselves,
    // and replaced routes have to be put back with restoreRoutes.
    void init()
    {
        m_server.clearRequests();
    }

    // Comes first, so a warning found here is from the loading alone; noPageWarnings asks the same
    // question after the pages have been used.
    void loadedWithoutWarnings()
    {
        const QStringList said = m_page.warningTexts();
        QVERIFY2(said.isEmpty(), qPrintable(said.join(QLatin1Char('\n'))));
        QVERIFY(named(QStringLiteral("signInForm")));
    }

    // After a run that did not end properly the page offers its log, No first; nothing goes
    // without a yes, and a yes sends the killed run's log as an error report.
    void crashReportOffered()
    {
        QObject *offer = named(QStringLiteral("crashReportOffer"));
        QTRY_VERIFY_WITH_TIMEOUT(offer->property("opened").toBool(), kWaitMs);
        QVERIFY(named(QStringLiteral("crashReportText"))->property("text").toString().contains(QStringLiteral("log.txt")));
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        // The focused button is the one a stray Enter would press, so it has to be the one that
        // sends nothing.
        QTRY_COMPARE_WITH_TIMEOUT(focused(), QStringLiteral("crashReportDecline"), kWaitMs);
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!offer->property("visible").toBool(), kWaitMs);
        // Gives a report that was wrongly sent time to reach the server. Without the pause the
        // count below could be 0 merely because the request was still on its way.
        QTest::qWait(200);
        QCOMPARE(appserver::requestsTo(m_server, ApplicationServer::feedbackPath()).size(), 0);

        // The first offer has been answered, so the dialog is asked for again through the page's
        // own function.
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("crashReport")), "offer"));
        QTRY_VERIFY_WITH_TIMEOUT(offer->property("opened").toBool(), kWaitMs);
        click("crashReportSend");
        // The thanks replace the question in the same dialog, which stays open until its button is
        // pressed once more at the end.
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("crashReportText"))->property("text").toString(),
                                  QCoreApplication::translate("CrashReport", "错误报告已发送，谢谢！"), kWaitMs);
        const auto reports = appserver::requestsTo(m_server, ApplicationServer::feedbackPath());
        QCOMPARE(reports.size(), 1);
        const QMap<QString, QString> fields = m_server.forms(ApplicationServer::feedbackPath()).first();
        // The whole list of names is compared, so an extra field fails too; it is in alphabetical
        // order because a QMap sorts its keys. There is no "content" field here, unlike in the
        // feedback a user writes.
        QCOMPARE(fields.keys(), (QStringList {"device_id", "m_device_version", "m_installed_version", "m_is_error", "phone"}));
        QCOMPARE(fields.value(QStringLiteral("m_is_error")), QStringLiteral("1"));
        QCOMPARE(fields.value(QStringLiteral("device_id")), PhoneSettings::instance()->getDeviceID());
        QCOMPARE(fields.value(QStringLiteral("m_installed_version")), config()->getMainMinVersion());
        QCOMPARE(fields.value(QStringLiteral("m_device_version")), config()->prettyProductName());
        // One file part, with the exact bytes of the old log.
        QCOMPARE(filesOf(reports.first(), "file"), QList<QByteArray> {kKilledRunLog});
        // After the sending the same button merely closes the dialog; the request count was
        // checked before it.
        click("crashReportDecline");
        QTRY_VERIFY_WITH_TIMEOUT(!offer->property("visible").toBool(), kWaitMs);
    }

    // Before signing in, the user sees every stored profile and picks the one to sign in with:
    // the sign-in goes to its application server, and a failure names the address it tried.
    void serverProfileChosenBeforeSignIn()
    {
        declineCrashReportOffer();
        // The rows are clicked with the mouse: the window takes input once active.
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        // The number is read from the file and not written here as a constant, since the file may
        // hold more profiles than the two this test knows of.
        const int stored = onConfigFile({QStringLiteral("select count(*) from configprofile")}).toInt();
        QVERIFY(stored > 1);
        // Kept to put the first profile back at the end; the functions after this one count
        // requests at m_server.
        const int firstProfile
            = onConfigFile({QStringLiteral("select id from configprofile where isDefault = 1")}).toInt();
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("signInForm")), kWaitMs);
        QVERIFY(named(QStringLiteral("openServerProfiles")));
        click("openServerProfiles");
        QObject *dialog = named(QStringLiteral("signInServerProfiles"));
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), kWaitMs);
        QObject *list = named(QStringLiteral("signInProfiles"));
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), stored, kWaitMs);
        QObject *address = named(QStringLiteral("signInServerAddress"));
        QVERIFY(address->property("text").toString().contains(m_server.url(QStringLiteral("/")).toString()));

        // Rows are made as they come into view, and the added profile stands at the end of the
        // list.
        QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtEnd"));
        // May be null at this point. The wait below assigns it again on each try, and the extra
        // parentheses around the assignment mark it as meant.
        auto *branch = qobject_cast<QQuickItem *>(named(QStringLiteral("profile_%1").arg(m_branchProfile)));
        QTRY_VERIFY_WITH_TIMEOUT(
            (branch = qobject_cast<QQuickItem *>(named(QStringLiteral("profile_%1").arg(m_branchProfile)))), kWaitMs);
        // Checked before the click, so that the checked state seen later is the click's doing.
        QVERIFY(!branch->property("checked").toBool());
        QVERIFY(quickpage::clickInView(m_window, branch));
        QTRY_VERIFY_WITH_TIMEOUT(
            address->property("text").toString().contains(m_branch.url(QStringLiteral("/")).toString()), kWaitMs);
        // The rows are made again with the list, from its top: the chosen one is checked.
        const auto branchChecked = [&] {
            // The pointer used for the click may belong to a row that no longer exists, so each
            // try scrolls to the end and looks the row up by name again.
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            QObject *row = named(QStringLiteral("profile_%1").arg(m_branchProfile));
            return row && row->property("checked").toBool();
        };
        QTRY_VERIFY_WITH_TIMEOUT(branchChecked(), kWaitMs);
        // Nobody was signed in: nothing to sign out, nothing said.
        QCOMPARE(loginError(), QString());
        // Choosing another profile must not run a sign-out for an account that was not signed in.
        QCOMPARE(appserver::requestsTo(m_server, ApplicationServer::logoutPath()).size(), 0);
        QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), kWaitMs);

        // A failure says where the sign-in went.
        m_branch.scriptLogin(FakeHttpServer::Reply::withStatus(500));
        passwordSignIn(QString::fromLatin1(kPhone), QString::fromLatin1(kPassword));
        // A server that fails is not a wrong password: the status stays the unknown one, and the
        // address in the message is what tells the user which server was tried.
        QCOMPARE(status(), int(SoftPhoneManager::UnkownStatu));
        QVERIFY2(loginError().contains(m_branch.url(ApplicationServer::loginPath()).toString()),
                 qPrintable(loginError()));
        // Takes the scripted error away, so the same sign-in now gets the server's normal answer.
        m_branch.resetScripts();

        passwordSignIn(QString::fromLatin1(kPhone), QString::fromLatin1(kPassword));
        QCOMPARE(status(), int(SoftPhoneManager::LoginSuccessStatu));
        // Two, the failed sign-in and the good one. The zero at the other server shows that the
        // choice was followed and that the failure did not send the program back to the first
        // profile.
        QCOMPARE(appserver::requestsTo(m_branch, ApplicationServer::loginPath()).size(), 2);
        QCOMPARE(appserver::requestsTo(m_server, ApplicationServer::loginPath()).size(), 0);
        signOut();

        // The other tests sign in with the first profile, chosen again as a user does.
        PhoneSettings::instance()->setProfileDefault(firstProfile);
        // The program takes over the change some time after the call, so the address is waited
        // for; a sign-in before that could still go to the branch.
        QTRY_COMPARE_WITH_TIMEOUT(config()->getDefaultAddress(), m_server.url(QStringLiteral("/")).toString(), kWaitMs);
        // init() does not clear this server, and serverProfileScannedBeforeSignIn counts exactly
        // one sign-in at it.
        m_branch.clearRequests();
    }

    // The stored profiles, in the sign-in form's dialog and in the setting tab: each name starts
    // where its row does, beside the radio button rather than after a gap as wide as it.
    void serverProfileRowsReadFromTheStart()
    {
        // Both sign-in states are needed below, so the one found is noted and an account that was
        // out at the start is signed out again.
        const bool wasSignedIn = status() == SoftPhoneManager::LoginSuccessStatu;
        signOut();
        click("openServerProfiles");
        QObject *dialog = named(QStringLiteral("signInServerProfiles"));
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), kWaitMs);
        QString faults;
        // The text is assigned inside the condition, so the message printed on a timeout is the
        // fault found by the last try.
        QTRY_VERIFY2_WITH_TIMEOUT((faults = profileRowFaults(named(QStringLiteral("signInProfiles")))).isEmpty(),
                                  qPrintable(faults), kWaitMs);
        QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), kWaitMs);

        signInAgain();
        openSettingTab();
        // The same measure for the list in the setting tab, which is a different list object.
        QTRY_VERIFY2_WITH_TIMEOUT((faults = profileRowFaults(named(QStringLiteral("profiles")))).isEmpty(),
                                  qPrintable(faults), kWaitMs);
        if (!wasSignedIn)
            signOut();
    }

    // Before signing in, a profile QR code read from a picture becomes the profile the sign-in
    // uses; a picture without a code changes nothing and says so.
    void serverProfileScannedBeforeSignIn()
    {
        // The column's name is put into the statement's text, because SQL binds values but not
        // names. The names come from this function alone.
        const auto defaultColumn = [](const QString &column) {
            return onConfigFile({QStringLiteral("select %1 from configprofile where isDefault = 1").arg(column)});
        };
        const int firstProfile = defaultColumn(QStringLiteral("id")).toInt();
        // The order matters, since the payload takes the values by position: hosts and ports
        // alternate from 0 to 9, then the SIP domain is at 10 and the transport port at 11.
        const QStringList columns {"ass_server", "ass_server_port", "im_server",  "im_server_port", "push_server",
                                   "push_server_port", "sip_proxy", "sip_proxy_port", "meet_server", "meet_server_port",
                                   "sip_domain", "sipTransPort"};
        QStringList row;
        for (const QString &column : columns)
            row << defaultColumn(column).toString();
        const QJsonObject payload {{"a", "Scanned office"},
                                   {"b", row[0] + ':' + row[1]},
                                   {"c", m_branch.url(QStringLiteral("/")).toString()},
                                   {"d", row[2] + ':' + row[3]},
                                   {"e", row[4] + ':' + row[5]},
                                   {"f", row[6] + ':' + row[7]},
                                   {"g", row[10]},
                                   {"h", row[11]},
                                   {"i", "1"},
                                   {"j", "0"},
                                   {"k", "0"},
                                   {"l", row[8] + ':' + row[9]}};
        QTemporaryDir pictures;
        const QString code = pictures.filePath(QStringLiteral("profile.png"));
        const QString blank = pictures.filePath(QStringLiteral("blank.png"));
        QVERIFY(qrtest::codePicture(QJsonDocument(payload).toJson(QJsonDocument::Compact)).save(code));
        QImage white(200, 200, QImage::Format_RGB32);
        white.fill(Qt::white);
        QVERIFY(white.save(blank));
        QString picked;
        // The handler stands in for the system's file dialog. It refers to the variable, so
        // setting picked before a click decides which picture that click gets.
        FileDialogs::setHandler([&picked](const FileDialogs::Request &) { return picked; });

        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("signInForm")), kWaitMs);
        QVERIFY(named(QStringLiteral("openServerProfiles")));
        click("openServerProfiles");
        QObject *dialog = named(QStringLiteral("signInServerProfiles"));
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), kWaitMs);
        QObject *note = named(QStringLiteral("scanProfileNote"));
        QObject *address = named(QStringLiteral("signInServerAddress"));
        QVERIFY(note && address);

        picked = blank;
        click("scanProfileCode");
        QTRY_COMPARE_WITH_TIMEOUT(note->property("text").toString(),
                                  QCoreApplication::translate("SignInForm", "图片中没有服务器配置二维码。"), kWaitMs);
        // The refused picture has left the default profile as it was.
        QCOMPARE(defaultColumn(QStringLiteral("id")).toInt(), firstProfile);

        // The same button again, now with the code; the note must change from the refusal to the
        // success.
        picked = code;
        click("scanProfileCode");
        QTRY_COMPARE_WITH_TIMEOUT(note->property("text").toString(),
                                  QCoreApplication::translate("SignInForm", "已导入服务器配置。"), kWaitMs);
        // Removed as soon as it is no longer needed, because it refers to a local variable of this
        // function.
        FileDialogs::setHandler({});
        QTRY_VERIFY_WITH_TIMEOUT(
            address->property("text").toString().contains(m_branch.url(QStringLiteral("/")).toString()), kWaitMs);
        // The import both adds the profile and makes it the default, without a separate choice in
        // the list.
        QCOMPARE(defaultColumn(QStringLiteral("profile_name")).toString(), QStringLiteral("Scanned office"));
        QCOMPARE(loginError(), QString());
        QVERIFY(QMetaObject::invokeMethod(dialog, "close"));

        passwordSignIn(QString::fromLatin1(kPhone), QString::fromLatin1(kPassword));
        QCOMPARE(status(), int(SoftPhoneManager::LoginSuccessStatu));
        QCOMPARE(appserver::requestsTo(m_branch, ApplicationServer::loginPath()).size(), 1);
        QCOMPARE(appserver::requestsTo(m_server, ApplicationServer::loginPath()).size(), 0);
        signOut();

        // Goes back to the first profile by its id; the scanned one stays in the file as a further
        // row that is not the default.
        PhoneSettings::instance()->setProfileDefault(firstProfile);
        QTRY_COMPARE_WITH_TIMEOUT(config()->getDefaultAddress(), m_server.url(QStringLiteral("/")).toString(), kWaitMs);
        m_branch.clearRequests();
    }

    // The tenants of the number: a list to pick from (names as they stand), none, or no answer.
    void tenantsOfTheNumber_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QByteArray>("renters"); // empty: the number has none
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("note");
        // The first name is markup, to show that a server's text is not interpreted in the list
        // either.
        QTest::newRow("two tenants") << "13900000101"
                                     << QByteArray(R"([{"renterId":"r1","renterName":"<b>x</b>"},)"
                                                   R"({"renterId":"r2","renterName":"Two"}])")
                                     << false << QStringList {kMarkup, "Two"}
                                     << QCoreApplication::translate("TenantPicker", "请选择所属单位：");
        QTest::newRow("none") << "13900000102" << QByteArray() << false << QStringList()
                              << QCoreApplication::translate("TenantPicker", "该账号不属于任何单位，可以直接登录。");
        // The number has a list of tenants, if an empty one, but the route is replaced by one that
        // does not answer, so the note must speak of the server and not of the number.
        QTest::newRow("no answer") << "13900000103" << QByteArray("[]") << true << QStringList()
                                   << QCoreApplication::translate("TenantPicker", "查询所属单位时应用服务器没有应答，请检查网络和服务器地址。");
    }

    void tenantsOfTheNumber()
    {
        QFETCH(QString, phone);
        QFETCH(QByteArray, renters);
        QFETCH(bool, silent);
        QFETCH(QStringList, names);
        QFETCH(QString, note);
        // For a number without tenants nothing is set, and the server answers as it does for a
        // number it has no list for.
        if (!renters.isEmpty())
            m_server.setRenters(phone, renters);
        // Replaces the route for this row; restoreRoutes below puts the normal answer back for the
        // next one.
        if (silent)
            m_server.setRoute("*", ApplicationServer::rentersPath(), FakeHttpServer::Reply::never());
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("signInForm")), kWaitMs);
        setText("loginPhone", phone);
        click("tenantLookUp");
        QObject *noteLabel = named(QStringLiteral("tenantNote"));
        QTRY_COMPARE_WITH_TIMEOUT(noteLabel->property("text").toString(), note, kWaitMs);
        m_server.restoreRoutes();
        const auto asked = appserver::requestsTo(m_server, ApplicationServer::rentersPath());
        // The request is recorded even when it is left unanswered, so one look-up counts as one in
        // each of the rows.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().queryItem(QStringLiteral("phone")), phone);
        // The list is made when a number first belongs to tenants: before that there is none.
        QObject *list = named(QStringLiteral("tenants"));
        // Null is accepted only where no names are expected. Once the first row has made the list
        // it stays, so the rows after it check that it is hidden and emptied.
        QVERIFY(list || names.isEmpty());
        if (!list)
            return;
        QCOMPARE(list->property("visible").toBool(), !names.isEmpty());
        // Its arrow's picture is read only once the list shows.
        const QObject *arrow = list->property("indicator").value<QObject *>();
        QVERIFY(arrow);
        // Both sides are true or both false: a picture address without names, or names without a
        // picture, fails.
        QCOMPARE(arrow->property("source").toUrl().isEmpty(), names.isEmpty());
        QCOMPARE(list->property("count").toInt(), names.size());
        if (!names.isEmpty()) {
            // The first is picked; its name shows as it stands.
            QVERIFY(showsPlain(list->property("contentItem").value<QObject *>(), names.first()));
        }
    }

    // A tenant picked goes with the sign-in by keys: after the password, and with the binding.
    void tenantGoesWithTheSignIn()
    {
        // The id has an "&", which splits a form body when it is not escaped.
        m_server.setRenters(QString::fromLatin1(kPhone), R"([{"renterId":"r&1","renterName":"One"}])");
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("signInForm")), kWaitMs);
        setText("loginPhone", QString::fromLatin1(kPhone));
        // Emptied because typeText adds to what the field holds, and an earlier sign-in may have
        // left a password there.
        setText("loginPassword", QString());
        click("tenantLookUp");
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("tenants")), kWaitMs);
        // The list may be left over from an earlier look-up, so its presence proves nothing; the
        // count of 1 shows that this number's answer has come.
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("tenants"))->property("count").toInt(), 1, kWaitMs);
        focusField("loginPassword");
        typeText(QString::fromLatin1(kPassword));
        QTest::keyClick(m_window, Qt::Key_Return);
        waitUntilNotBusy();
        QCOMPARE(status(), int(SoftPhoneManager::LoginSuccessStatu));
        const auto logins = appserver::requestsTo(m_server, ApplicationServer::loginPath());
        QCOMPARE(logins.size(), 1);
        // The raw body is split at "&", so the order of the fields and their escaping are both
        // visible; a parsed form would show neither. An unescaped "&" in the password would add a
        // part and push renterId out of third place. Escaped, "&" is %26, "%" is %25 and "=" is
        // %3D.
        const QStringList fields = QString::fromUtf8(logins.first().body).split(QLatin1Char('&'));
        QCOMPARE(fields.mid(0, 3), (QStringList {QStringLiteral("phone=") + kPhone,
                                                 QStringLiteral("pwd=") + QString::fromLatin1(QUrl::toPercentEncoding(kPassword)),
                                                 QStringLiteral("renterId=r%261")}));
        // The binding that follows the sign-in carries the tenant as well; here the parsed form is
        // enough, since the escaping was checked above.
        const auto bindings = m_server.forms(ApplicationServer::bindingPath());
        QCOMPARE(bindings.size(), 1);
        QCOMPARE(bindings.first().value(QStringLiteral("renterId")), QStringLiteral("r&1"));
        // The settings hold the plain values, not the escaped ones that were sent.
        QCOMPARE(stored("renterId"), QStringLiteral("r&1"));
        QCOMPARE(stored("renterName"), QStringLiteral("One"));
        QCOMPARE(stored("pwd"), QString::fromLatin1(kPassword));
        signOut();
    }

    // The code asked for names the number and the tenant; the sign-in by code carries the code
    // intact, succeeds as a password sign-in does, and stores no password, so a later relogin
    // has nothing to sign in with and the form stays.
    void signInByCode()
    {
        openAccountForms("openCodeSignIn");
        setText("codePhone", QString::fromLatin1(kPhone));
        click("codeRequest");
        QTRY_COMPARE_WITH_TIMEOUT(accountFormsMessage(),
                                  QCoreApplication::translate("AccountForms", "验证码已发送，请查收短信。"), kWaitMs);
        const auto codes = m_server.forms(ApplicationServer::codePath());
        QCOMPARE(codes.size(), 1);
        QCOMPARE(codes.first().value(QStringLiteral("phone")), QString::fromLatin1(kPhone));
        // Asks only that the field is sent, whatever tenant it names.
        QVERIFY(codes.first().contains(QStringLiteral("renterId")));

        // By keys: the code, then Enter.
        focusField("codeField");
        typeText(QStringLiteral("1&%=9"));
        QTest::keyClick(m_window, Qt::Key_Return);
        // Either end is accepted: the dialog may be destroyed along with the sign-in form, or
        // still exist and be hidden.
        QTRY_VERIFY_WITH_TIMEOUT(!named(QStringLiteral("accountForms"))
                                     || !named(QStringLiteral("accountForms"))->property("visible").toBool(),
                                 kWaitMs);
        waitUntilNotBusy();
        QCOMPARE(status(), int(SoftPhoneManager::LoginSuccessStatu));
        // The phone is registered after the application server has said yes, so this is waited for
        // separately.
        QTRY_COMPARE_WITH_TIMEOUT(AppState::instace()->getGloabeState(), AppState::PH_REGISTERED, kWaitMs);
        const auto forms = m_server.forms(ApplicationServer::loginPath());
        QCOMPARE(forms.size(), 1);
        // The exact list of fields: a "pwd" field, even an empty one, would make a fourth name and
        // fail.
        QCOMPARE(forms.first().keys(), (QStringList {"identifyingcode", "phone", "renterId"}));
        QCOMPARE(forms.first().value(QStringLiteral("identifyingcode")), QStringLiteral("1&%=9"));
        QCOMPARE(stored("phone"), QString::fromLatin1(kPhone));
        QCOMPARE(stored("pwd"), QString());
        signOut();
        QVariant again;
        // The function reports through its return value whether it began a sign-in, and a QML
        // function's result arrives as a QVariant.
        QVERIFY(QMetaObject::invokeMethod(signIn(), "relogin", Q_RETURN_ARG(QVariant, again)));
        QCOMPARE(again.toBool(), false);
        QVERIFY(named(QStringLiteral("signInForm")));

        // A wrong code is refused in words, in the dialog, which keeps the account typed in it.
        openAccountForms("openCodeSignIn");
        setText("codePhone", QString::fromLatin1(kPhone));
        focusField("codeField");
        typeText(QStringLiteral("0000"));
        QTest::keyClick(m_window, Qt::Key_Return);
        // The refusal leaves the dialog open, so the end of the sign-in is taken from busy and not
        // from the dialog going away.
        waitUntilNotBusy();
        QCOMPARE(status(), int(SoftPhoneManager::UnkownStatu));
        const QString said = QCoreApplication::translate("SignIn", "验证码错误或已过期，请重新获取验证码。");
        // The manager and the dialog must give the same words; the second check waits because the
        // label follows a little later.
        QCOMPARE(config()->getLastError(), said);
        QTRY_COMPARE_WITH_TIMEOUT(accountFormsMessage(), said, kWaitMs);
        QVERIFY(named(QStringLiteral("accountForms"))->property("visible").toBool());
        QCOMPARE(named(QStringLiteral("codePhone"))->property("text").toString(), QString::fromLatin1(kPhone));
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("accountForms")), "close"));
    }

    // Registration: the code for a registration, then every field as typed; the new account
    // signs in.
    void registration()
    {
        // A number no account has, so that the account read from the server at the end can only
        // have come from this registration.
        const QString phone = QStringLiteral("13900000201");
        openAccountForms("openRegistration");
        setText("registerPhone", phone);
        click("registerCodeRequest");
        QTRY_COMPARE_WITH_TIMEOUT(m_server.forms(ApplicationServer::codePath()).size(), 1, kWaitMs);
        // "1" asks for a registration's code; the password reset below sends "2" to the same
        // address.
        QCOMPARE(m_server.forms(ApplicationServer::codePath()).first().value(QStringLiteral("type")), QStringLiteral("1"));
        setText("registerCode", QStringLiteral("4711"));
        setText("registerPassword", QStringLiteral("n&e%w=1"));
        setText("registerPassword2", QStringLiteral("n&e%w=1"));
        setText("registerName", QStringLiteral("Cy & Co"));
        setText("registerCompany", QStringLiteral("A=B%"));
        setText("registerEmail", QStringLiteral("cy@example.test"));
        click("registerSubmit");
        QTRY_COMPARE_WITH_TIMEOUT(accountFormsMessage(),
                                  QCoreApplication::translate("AccountForms", "注册成功，请用新账号登录。"), kWaitMs);
        const auto forms = m_server.forms(ApplicationServer::registerPath());
        QCOMPARE(forms.size(), 1);
        // The whole form is compared, so a missing field and an unexpected one both fail. The
        // empty renterName belongs to it: the field is sent although nothing was entered for it.
        const QMap<QString, QString> expected {{"phone", phone},           {"pwd", "n&e%w=1"},
                                               {"identifyingcode", "4711"}, {"companyName", "A=B%"},
                                               {"registFrom", "pc"},       {"name", "Cy & Co"},
                                               {"email", "cy@example.test"}, {"renterName", ""}};
        QCOMPARE(forms.first(), expected);
        // Read from the server's own account: the password arrived with its special characters
        // intact.
        QCOMPARE(m_server.account(phone).password, QStringLiteral("n&e%w=1"));
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("accountForms")), "close"));
    }

    // What goes wrong with a form is said in words: the server's reason as it stands, a code the
    // server answered with, no answer, an answer that is not JSON; two passwords that differ and a
    // comma are refused before anything is sent.
    void formFailuresSaid_data()
    {
        QTest::addColumn<FakeHttpServer::Reply>("reply");
        QTest::addColumn<QString>("password2");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("sent");
        using Reply = FakeHttpServer::Reply;
        // In this table, said need only be part of the message, so a row can name just the piece
        // that matters, such as the server's markup or the number 500.
        QTest::newRow("refused") << Reply::json(R"({"success":false,"errorStr":"<b>x</b>"})") << "pw" << "Di"
                                 << QString::fromLatin1(kMarkup) << true;
        QTest::newRow("HTTP 500") << Reply::withStatus(500) << "pw" << "Di" << "500" << true;
        QTest::newRow("silent") << Reply::never() << "pw" << "Di"
                                << QCoreApplication::translate("FormRequest", "%1：应用服务器没有应答，请检查网络和服务器地址。")
                                       .arg(QCoreApplication::translate("AccountForms", "注册"))
                                << true;
        QTest::newRow("not JSON") << Reply::json("<html>ok</html>") << "pw" << "Di"
                                  << QCoreApplication::translate("FormRequest", "%1：应用服务器的应答无法识别，请检查服务器地址。")
                                         .arg(QCoreApplication::translate("AccountForms", "注册"))
                                  << true;
        // The default reply in this row and the next is a mere filler: the form is refused in the
        // page, and no request gets as far as the route.
        QTest::newRow("passwords differ") << Reply() << "other" << "Di"
                                          << QCoreApplication::translate("AccountForms", "%1：两次输入的密码不一致。")
                                                 .arg(QCoreApplication::translate("AccountForms", "注册"))
                                          << false;
        QTest::newRow("comma") << Reply() << "pw" << "Di, Jr"
                               << QCoreApplication::translate("FormRequest", "%1：填写的内容不能包含逗号（,），请修改后重试。")
                                      .arg(QCoreApplication::translate("AccountForms", "注册"))
                               << false;
    }

    void formFailuresSaid()
    {
        QFETCH(FakeHttpServer::Reply, reply);
        QFETCH(QString, password2);
        QFETCH(QString, name);
        QFETCH(QString, said);
        QFETCH(bool, sent);
        // Set for each row before the form is opened; it stays in force until restoreRoutes below,
        // as init() clears requests but not routes.
        m_server.setRoute("*", ApplicationServer::registerPath(), reply);
        openAccountForms("openRegistration");
        setText("registerPhone", QStringLiteral("13900000301"));
        setText("registerCode", QStringLiteral("1"));
        setText("registerPassword", QStringLiteral("pw"));
        setText("registerPassword2", password2);
        setText("registerName", name);
        click("registerSubmit");
        QObject *message = named(QStringLiteral("accountFormsMessage"));
        QTRY_VERIFY_WITH_TIMEOUT(message->property("text").toString().contains(said), kWaitMs);
        // The message may hold text from the server, so it has to be shown as plain text, in the
        // colour the dialog uses for a failure.
        QVERIFY(showsPlain(message, said));
        QCOMPARE(message->property("color").value<QColor>(), QColor("firebrick"));
        m_server.restoreRoutes();
        // Counted after the message is there, when the page has made its decision. A refused form
        // has sent nothing, and a failed one has been sent once, without a silent second try.
        QCOMPARE(appserver::requestsTo(m_server, ApplicationServer::registerPath()).size(), sent ? 1 : 0);
        // After a failure the user must be able to correct the form and send it again.
        QVERIFY(named(QStringLiteral("registerSubmit"))->property("enabled").toBool());
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("accountForms")), "close"));
    }

    // The password reset: a code for a reset, then the new password, which signs in.
    void passwordReset()
    {
        openAccountForms("openPasswordReset");
        setText("resetPhone", QString::fromLatin1(kPhone));
        click("resetCodeRequest");
        QTRY_COMPARE_WITH_TIMEOUT(m_server.forms(ApplicationServer::codePath()).size(), 1, kWaitMs);
        // The type tells the server what the code is for; "2" is the reset's, where the
        // registration sends "1".
        QCOMPARE(m_server.forms(ApplicationServer::codePath()).first().value(QStringLiteral("type")), QStringLiteral("2"));
        setText("resetCode", QStringLiteral("1&%=9"));
        setText("resetPassword", QStringLiteral("re&set=%"));
        setText("resetPassword2", QStringLiteral("re&set=%"));
        click("resetSubmit");
        QTRY_COMPARE_WITH_TIMEOUT(accountFormsMessage(),
                                  QCoreApplication::translate("AccountForms", "密码已重置，请用新密码登录。"), kWaitMs);
        const auto forms = m_server.forms(ApplicationServer::resetPasswordPath());
        QCOMPARE(forms.size(), 1);
        const QMap<QString, QString> expected {{"phone", kPhone}, {"pwd", "re&set=%"}, {"identifyingcode", "1&%=9"}};
        // No second password and no old one: the repetition is compared in the page, and the code
        // takes the place of the old password.
        QCOMPARE(forms.first(), expected);
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("accountForms")), "close"));
        // Proves that the server took the new password. From here on it is the account's password,
        // and the function leaves the page signed in.
        passwordSignIn(QString::fromLatin1(kPhone), QStringLiteral("re&set=%"));
        QCOMPARE(status(), int(SoftPhoneManager::LoginSuccessStatu));
    }

    // Signed in, the password changed by keys (Tab between the fields, Enter sends): the server
    // has the new one, and the stored password follows it.
    void passwordChangeByKeys()
    {
        onSettingTabSignedIn();
        // Read from the server because the reset before this function may have changed it; typed
        // from a constant it would be wrong.
        const QString old = m_server.account(QString::fromLatin1(kPhone)).password;
        focusField("oldPassword");
        typeText(old);
        QTest::keyClick(m_window, Qt::Key_Tab);
        // Compared without a wait, as the Tab key moves the focus while it is handled. It also
        // holds the order of the fields in place: a field put between them would receive the new
        // password.
        QCOMPARE(focused(), QStringLiteral("newPassword"));
        typeText(QStringLiteral("ch&an=ge%"));
        QTest::keyClick(m_window, Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("newPassword2"));
        typeText(QStringLiteral("ch&an=ge%"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QObject *message = named(QStringLiteral("passwordMessage"));
        QTRY_COMPARE_WITH_TIMEOUT(message->property("text").toString(),
                                  QCoreApplication::translate("AccountPage", "密码已修改。"), kWaitMs);
        const auto forms = m_server.forms(ApplicationServer::changePasswordPath());
        QCOMPARE(forms.size(), 1);
        const QMap<QString, QString> expected {{"phone", kPhone}, {"oldpwd", old}, {"newpwd", "ch&an=ge%"}};
        QCOMPARE(forms.first(), expected);
        QCOMPARE(m_server.account(QString::fromLatin1(kPhone)).password, QStringLiteral("ch&an=ge%"));
        // If the stored password stayed behind, the next relogin would send the old one and be
        // refused.
        QCOMPARE(stored("pwd"), QStringLiteral("ch&an=ge%"));

        // A wrong old password: the server's reason, nothing stored.
        setText("oldPassword", QStringLiteral("wrong"));
        setText("newPassword", QStringLiteral("x"));
        setText("newPassword2", QStringLiteral("x"));
        click("changePassword");
        QTRY_VERIFY_WITH_TIMEOUT(message->property("text").toString().contains(QStringLiteral("OLD_PASSWORD_ERROR")), kWaitMs);
        // The store follows only a change the server accepted: "x" must not have replaced the
        // password set above.
        QCOMPARE(stored("pwd"), QStringLiteral("ch&an=ge%"));
    }

    // The account's texts as the server gave them, markup included, shown as text; the nickname
    // goes to the server as typed and becomes the name shown.
    void personalData()
    {
        if (status() != SoftPhoneManager::LoginSuccessStatu)
            passwordSignIn(QString::fromLatin1(kPhone), m_server.account(QString::fromLatin1(kPhone)).password);
        QCOMPARE(status(), int(SoftPhoneManager::LoginSuccessStatu));
        openSettingTab();
        // The object the labels take their texts from. Writing to it stands for values received
        // from the server.
        AuthInfo *auth = AppState::instace()->getAuthInfo();
        QVERIFY(auth);
        const QStringList keys {"username", "companyName", "userTypeName", "userIDCradName", "userPersonIDName"};
        // The key is added to the markup so that each value is different: "<b>x</b>companyName" in
        // the label for the user type would show a label bound to the wrong property.
        for (const QString &key : keys)
            auth->setProperty(key.toLatin1(), QString::fromLatin1(kMarkup) + key);
        // The names of the properties serve as the ends of the labels' object names, so a new text
        // needs one entry in the list and a label called "own_" and the key.
        for (const QString &key : keys)
            QVERIFY2(showsPlain(named(QStringLiteral("own_") + key), QString::fromLatin1(kMarkup) + key), qPrintable(key));

        setText("nickname", QStringLiteral("N&%=k"));
        click("saveNickname");
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("nicknameMessage"))->property("text").toString(),
                                  QCoreApplication::translate("PersonalData", "昵称已修改。"), kWaitMs);
        const auto forms = m_server.forms(ApplicationServer::nicknamePath());
        QCOMPARE(forms.size(), 1);
        const QMap<QString, QString> expected {{"phone", kPhone}, {"nickName", "N&%=k"}};
        QCOMPARE(forms.first(), expected);
        // The name in memory was still the markup put there above, so this can only be the saved
        // nickname.
        QCOMPARE(auth->username(), QStringLiteral("N&%=k"));
    }

    // The head picture: a picture picked through the file dialog, a square marked on its right
    // (blue) half, cut and previewed, then kept and uploaded: the server gets that square.
    void headPicture()
    {
        onSettingTabSignedIn();
        QTemporaryDir folder;
        // Twice as wide as high and in two colours, so the cut tells by its colour alone which
        // half it was taken from.
        QImage picture(200, 100, QImage::Format_RGB32);
        picture.fill(Qt::red);
        for (int y = 0; y < 100; ++y)
            for (int x = 100; x < 200; ++x)
                picture.setPixelColor(x, y, Qt::blue);
        const QString file = folder.filePath(QStringLiteral("two halves.png"));
        QVERIFY(picture.save(file));
        int asked = 0;
        // Counts its calls and answers only a request for a picture; for another kind of dialog it
        // returns no path, as if the user had cancelled.
        FileDialogs::setHandler([&](const FileDialogs::Request &request) {
            ++asked;
            return request.kind == FileDialogs::OpenPicture ? file : QString();
        });

        click("openHeadPicture");
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("headPictureDialog"))->property("opened").toBool(), kWaitMs);
        click("headPick");
        FileDialogs::setHandler({});
        QCOMPARE(asked, 1);
        QObject *shown = named(QStringLiteral("headPictureShown"));
        // The picture of 200 x 100 is shown at 240 x 120, so it is enlarged by 1.2 with its
        // proportions kept.
        QTRY_COMPARE_WITH_TIMEOUT(shown->property("width").toReal(), 240.0, kWaitMs);
        QCOMPARE(shown->property("height").toReal(), 120.0);
        QObject *marker = named(QStringLiteral("headMarker"));
        QCOMPARE(marker->property("width").toReal(), 96.0);
        // The marker then reaches from 140 to 236 in the shown picture. Divided by 1.2 that is
        // about 117 to 197 in the original, well inside the blue half, which begins at 100.
        marker->setProperty("x", 140);
        click("headCut");
        // The cut is written to this file by the button's handler, so it can be read right after
        // the click.
        QImage cut(FileManager::getInstance()->getOwnTempHeadImagePath());
        // The square has the marker's size as shown, 96, and not the 80 pixels it covers in the
        // original.
        QCOMPARE(cut.size(), QSize(96, 96));
        // Limits instead of exact colours, because scaling and compression may shift them a
        // little; the middle of the square is far from the border between the halves.
        QVERIFY(cut.pixelColor(48, 48).blue() > 200 && cut.pixelColor(48, 48).red() < 60);
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("headPreview"))->property("status").toInt(), 1,
                                  kWaitMs); // Image.Ready

        click("headSave");
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("headMessage"))->property("text").toString(),
                                  QCoreApplication::translate("headDeal", "头像修改成功"), kWaitMs);
        const auto uploads = appserver::requestsTo(m_server, ApplicationServer::headUploadPath());
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads.first().queryItem(QStringLiteral("phone")), QString::fromLatin1(kPhone));
        QCOMPARE(uploads.first().parts.size(), 1);
        // Decoded from the body the server received, so the upload is shown to carry the cut and
        // not the whole picture.
        const QImage sent = QImage::fromData(uploads.first().parts.first().content);
        QCOMPARE(sent.size(), QSize(96, 96));
        QVERIFY(sent.pixelColor(48, 48).blue() > 200);
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("headPictureDialog")), "close"));
    }

    // Feedback typed by keys with a comma, which becomes a full-width one in the field before it
    // goes; this run's log and a picked picture follow the fields; the upload reaches 100 and the
    // server's words show as they stand.
    void feedback()
    {
        onSettingTabSignedIn();
        // The time makes the line unique, so finding it in the upload proves that the current log
        // was sent, with what was written just before, and not one kept from an earlier run.
        const QByteArray marker = "feedback marker " + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
        QVERIFY(QDir().mkpath(LogClass::getCurrentLogPath()));
        {
            // Opened for appending, since the program may have written to this log already; the
            // end of the block closes the file, and the line is on disk before the sending.
            QFile log(LogClass::getCurrentLogPath() + QStringLiteral("/log.txt"));
            QVERIFY(log.open(QIODevice::Append));
            log.write(marker + '\n');
        }
        QTemporaryDir folder;
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::green);
        const QString file = folder.filePath(QStringLiteral("shot.png"));
        QVERIFY(picture.save(file));
        FileDialogs::setHandler([&](const FileDialogs::Request &) { return file; });
        click("feedbackAddPicture");
        FileDialogs::setHandler({});
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("feedbackPictures"))->property("count").toInt(), 1, kWaitMs);
        // The reply's text is markup, for the check that the message shows it uninterpreted.
        m_server.setRoute("*", ApplicationServer::feedbackPath(),
                          FakeHttpServer::Reply::json(R"({"success":true,"msg":"<b>x</b>"})"));

        focusField("feedbackText");
        typeText(QStringLiteral("Hi, there &%="));
        // Return with Ctrl is the key for sending here; the other forms in these tests are sent
        // with a plain Return.
        QTest::keyClick(m_window, Qt::Key_Return, Qt::ControlModifier);
        QObject *message = named(QStringLiteral("feedbackMessage"));
        // The message has two parts, the page's thanks at the start and the server's words after
        // them, so one check looks at the beginning and the next only asks that the markup is
        // contained.
        QTRY_VERIFY_WITH_TIMEOUT(message->property("text").toString().startsWith(
                                     QCoreApplication::translate("FeedbackBox", "反馈已发送，谢谢！")), kWaitMs);
        QVERIFY(showsPlain(message, QString::fromLatin1(kMarkup)));
        m_server.restoreRoutes();
        QCOMPARE(named(QStringLiteral("feedbackProgress"))->property("value").toInt(), 100);
        const auto sent = appserver::requestsTo(m_server, ApplicationServer::feedbackPath());
        QCOMPARE(sent.size(), 1);
        const QMap<QString, QString> fields = m_server.forms(ApplicationServer::feedbackPath()).first();
        QCOMPARE(fields.value(QStringLiteral("content")), QStringLiteral("Hi\uFF0C there &%="));
        QCOMPARE(fields.value(QStringLiteral("phone")), QString::fromLatin1(kPhone));
        // "0" marks a user's message; the crash report sends "1" in this field to the same
        // address.
        QCOMPARE(fields.value(QStringLiteral("m_is_error")), QStringLiteral("0"));
        const QList<QByteArray> logs = filesOf(sent.first(), "file");
        QCOMPARE(logs.size(), 1);
        QVERIFY(logs.first().contains(marker));
        // The picked file was a PNG, but the part is a JPEG of the same size: the picture is
        // converted for the upload and not scaled.
        const QList<QByteArray> pictures = filesOf(sent.first(), "image/jpeg");
        QCOMPARE(pictures.size(), 1);
        QCOMPARE(QImage::fromData(pictures.first()).size(), QSize(40, 30));
    }

    // The program's facts, each as the configuration gives it.
    void about()
    {
        onSettingTabSignedIn();
        // The keys are the ends of the labels' object names. Apart from the revision, the expected
        // values are asked from the configuration at run time, so they hold on whichever machine
        // the test runs.
        const QMap<QString, QString> facts {{"appName", config()->getAppName()},
                                            {"version", config()->getMainMinVersion()},
                                            {"revision", "6760"},
                                            {"buildDate", config()->getBuildDate()},
                                            {"system", config()->prettyProductName()},
                                            {"cpu", config()->getCpuArchitecture()},
                                            {"mac", config()->getMacAddr()}};
        for (auto it = facts.cbegin(); it != facts.cend(); ++it)
            QVERIFY2(showsPlain(named(QStringLiteral("about_") + it.key()), it.value()), qPrintable(it.key()));
    }

    // "Check for updates" says what it found, and a check that failed says so, and why.
    void updateCheckSaid_data()
    {
        QTest::addColumn<FakeHttpServer::Reply>("reply");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("failed");
        // The expected texts are built from the program's own translations, so the comparison also
        // works when the run uses another language.
        const QString latest = QCoreApplication::translate("SettingTab", "已是最新版本");
        const QString failed = QCoreApplication::translate("SettingTab", "检查更新失败：%1");
        // The document names a version lower than the running one for this platform, so there is
        // nothing to update to and the check must say so.
        QTest::newRow("the running version")
            << FakeHttpServer::Reply::json(QJsonDocument(QJsonObject {{"updates", QJsonObject {{"linux", QJsonObject {{"latest-version", "0.0.1"}}}}}})
                                               .toJson(QJsonDocument::Compact))
            << latest << false;
        // The message is to show the status with its standard words and not the body, "none".
        QTest::newRow("not found") << FakeHttpServer::Reply::withStatus(404, "none")
                                   << failed.arg(QStringLiteral("HTTP 404 Not Found")) << true;
        // The status is 200 here, so the failure lies in the content alone; an answer that cannot
        // be read must not pass for "no update".
        QTest::newRow("not JSON") << FakeHttpServer::Reply::withStatus(200, "<html></html>")
                                  << failed.arg(QStringLiteral("the update document cannot be read")) << true;
    }

    void updateCheckSaid()
    {
        QFETCH(FakeHttpServer::Reply, reply);
        QFETCH(QString, said);
        QFETCH(bool, failed);
        m_server.setRoute("GET", QStringLiteral("/download/apks/talvio/updates_std.json"), reply);
        onSettingTabSignedIn();
        QObject *result = named(QStringLiteral("updateResult"));
        QVERIFY(result);
        // Emptied first because the label keeps the words of the last check, and the wait below
        // could otherwise be satisfied by the row before.
        result->setProperty("text", QString());
        click("checkUpdates");
        QTRY_COMPARE_WITH_TIMEOUT(result->property("text").toString(), said, kWaitMs);
        QVERIFY(result->property("visible").toBool());
        // Two truth values are compared: red is required for a failure and forbidden for the good
        // answer.
        QCOMPARE(result->property("color").value<QColor>() == QColor(Qt::red), failed);
    }

    // Topping up ends in words: no payment service answers on this computer. Sharing says it is
    // not available here.
    void topUpAndShare()
    {
        onSettingTabSignedIn();
        setText("topUpNumber", QString::fromLatin1(kPhone));
        setText("topUpAmount", QStringLiteral("20"));
        click("topUpPay");
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("topUpMessage"))->property("text").toString(),
                                  QCoreApplication::translate("TopUpBox", "没有支付服务应答：本机上无法完成支付。"), kWaitMs);
        // The button comes back after the failure, so the user can try again without leaving the
        // page.
        QVERIFY(named(QStringLiteral("topUpPay"))->property("enabled").toBool());
        click("shareApp");
        // Needs no wait: the answer is given while the click is handled.
        QCOMPARE(named(QStringLiteral("shareMessage"))->property("text").toString(),
                 QCoreApplication::translate("AboutBox", "本机不支持分享。"));
    }

    // The top-up's answer shows where the user is looking: with the pay button at the window's
    // bottom edge, pressing it scrolls the failure into view.
    void topUpFailureInView()
    {
        signInAgain();
        openSettingTab();
        setText("topUpNumber", QString::fromLatin1(kPhone));
        setText("topUpAmount", QStringLiteral("20"));
        auto *pay = qobject_cast<QQuickItem *>(named(QStringLiteral("topUpPay")));
        // Found by walking up from the button; both pointers are checked before they are used.
        QQuickItem *flickable = flickableOf(pay);
        QVERIFY(pay && flickable);
        auto *content = flickable->property("contentItem").value<QQuickItem *>();
        // Puts the button's lower edge on the lower edge of the view. With that edge at 900 in the
        // content and a view 600 high, contentY becomes 300, so 300 to 900 is shown. A message
        // below the button is then out of sight until the page scrolls.
        flickable->setProperty("contentY",
                               pay->mapToItem(content, QPointF(0, pay->height())).y() - flickable->height());
        QTRY_VERIFY_WITH_TIMEOUT(!flickable->property("moving").toBool(), kWaitMs);
        click("topUpPay");
        auto *message = qobject_cast<QQuickItem *>(named(QStringLiteral("topUpMessage")));
        QTRY_COMPARE_WITH_TIMEOUT(message->property("text").toString(),
                                  QCoreApplication::translate("TopUpBox", "没有支付服务应答：本机上无法完成支付。"),
                                  kWaitMs);
        const auto inView = [&] {
            const QRectF said = message->mapRectToScene(QRectF(0, 0, message->width(), message->height()));
            const QRectF view = flickable->mapRectToScene(QRectF(0, 0, flickable->width(), flickable->height()));
            // The message has to lie within the scrolling view and within the window. Half a pixel
            // of slack on each side allows for fractional positions; the rectangles are in scene
            // coordinates so that they can be compared.
            return view.adjusted(-0.5, -0.5, 0.5, 0.5).contains(said)
                && QRectF(0, 0, m_window->width(), m_window->height()).contains(said);
        };
        // Waited for, because the scrolling may take a moment after the text has appeared.
        QTRY_VERIFY_WITH_TIMEOUT(inView(), kWaitMs);
    }

    // A whiteboard or mail page that does not load says so with its address, and sends the user
    // to no setting the program lacks: those addresses are the installation's own.
    void webToolFailureAdvice_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::newRow("whiteboard") << QStringLiteral("whiteboard");
        QTest::newRow("mail") << QStringLiteral("mail");
    }
    void webToolFailureAdvice()
    {
        QFETCH(QString, tool);
        signInAgain();
        // Nothing listens on the port, so the connection is refused at once and the page fails
        // quickly, without depending on a real host.
        const QString address
            = QStringLiteral("http://127.0.0.1:%1/%2.html").arg(profiletest::closedLoopbackPort()).arg(tool);
        const QString whiteBoard = config()->getWhiteBoardAddress();
        const QString mail = config()->getSendMailAddress();
        // A failed check returns from the function in the middle; the guard puts both addresses
        // back on that way out too, so the functions after it see the ones they expect.
        const auto restore = qScopeGuard([&] {
            config()->setWhiteBoardAddress(whiteBoard);
            config()->setSendMailAddress(mail);
        });
        if (tool == QLatin1String("whiteboard"))
            config()->setWhiteBoardAddress(address);
        else
            config()->setSendMailAddress(address);
        QObject *view = named(QStringLiteral("mainView"));
        // The tab belongs to the address: it is waited for until the main view has taken the new
        // setting into its list.
        QTRY_VERIFY_WITH_TIMEOUT(view && view->property("tabNames").toStringList().contains(tool), kWaitMs);
        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, tool)));
        QObject *failure = nullptr;
        // The object is looked up on each try, because the failure text is made when the page has
        // failed and not with the tab.
        QTRY_VERIFY_WITH_TIMEOUT((failure = named(QStringLiteral("webToolFailure_") + tool))
                                     && failure->property("text").toString().contains(address),
                                 kWaitMs);
        const QString said = failure->property("text").toString();
        // The pattern has a place for the address and one for the reason. Only the first is
        // filled, so the text up to "%2" is the fixed beginning the message must have, and the
        // reason is looked at separately below.
        const QString unavailable = QCoreApplication::translate("WebToolTab", "无法打开 %1：%2。").arg(address);
        QVERIFY2(said.startsWith(unavailable.left(unavailable.indexOf(QStringLiteral("%2"))))
                     && said.endsWith(QStringLiteral("。")),
                 qPrintable(said));
        // The phrase tells the user to go to the address settings, and there is no such place for
        // these two tools.
        QVERIFY2(!said.contains(QStringLiteral("地址设置")), qPrintable(said));
        // Why, in words: not the web engine's code.
        QVERIFY2(said.contains(QCoreApplication::translate("HttpWords", "服务器拒绝连接"))
                     && !said.contains(QStringLiteral("net::")),
                 qPrintable(said));
        // Leaves the view on the setting tab and takes the failed page out of sight.
        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QStringLiteral("setting"))));
    }

    // The web tools with an address get a tab each: the whiteboard and mail pages load from their
    // addresses, a page that does not load says so with its address, and the attendance tab starts
    // the location service.
    void webTools()
    {
        FakeHttpServer site;
        // Each page has its own path as its title, so the title read from the view tells which
        // page was loaded, and not merely that something was.
        for (const char *page : {"/whiteboard.html", "/mail.html"}) {
            FakeHttpServer::Reply reply = FakeHttpServer::Reply::withStatus(
                200, QByteArray("<!DOCTYPE html><html><head><title>") + page + "</title></head><body>tool</body></html>");
            reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
            site.setRoute("GET", QString::fromLatin1(page), reply);
        }
        QVERIFY(site.start());
        // For the document tool, whose page is to fail while the others load.
        const quint16 closed = profiletest::closedLoopbackPort();
        {
            // The block ends the QSettings object and so writes the file before the sign-in and
            // the list of tabs that depends on it.
            QSettings install(CustomizedVersion::installConfigPath(), QSettings::IniFormat);
            install.setValue(QStringLiteral("ATTENDANCE_URL"), site.url(QStringLiteral("/attendance.html")).toString());
            install.setValue(QStringLiteral("DOCUMENT_URL"), QStringLiteral("http://127.0.0.1:%1/documents.html").arg(closed));
        }
        // Kept for the end of the function, where both are put back; the server they point to in
        // between is a local one.
        const QString whiteBoard = config()->getWhiteBoardAddress();
        const QString mail = config()->getSendMailAddress();
        config()->setWhiteBoardAddress(site.url(QStringLiteral("/whiteboard.html")).toString());
        config()->setSendMailAddress(site.url(QStringLiteral("/mail.html")).toString());
        signInAgain();
        QObject *view = named(QStringLiteral("mainView"));
        QVERIFY(view);
        // The attendance tab is the last of the four, so once it is in the list the others can be
        // compared.
        QTRY_VERIFY_WITH_TIMEOUT(view->property("tabNames").toStringList().contains(QStringLiteral("attendance")),
                                 kWaitMs);
        const QStringList tabs = view->property("tabNames").toStringList();
        // Looks at what follows "setting", so the tabs before it may change without touching this
        // test; the order of the web tools is fixed.
        QCOMPARE(tabs.mid(tabs.indexOf(QStringLiteral("setting")) + 1),
                 (QStringList {"whiteboard", "mail", "document", "attendance"}));

        for (const char *tool : {"whiteboard", "mail"}) {
            QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QString::fromLatin1(tool))));
            QObject *page = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((page = named(QStringLiteral("webTool_") + tool)), kWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(page->property("title").toString(), QStringLiteral("/%1.html").arg(tool), kWaitMs);
        }
        // Exactly one request each: a page loaded at the sign-in and again when its tab is opened
        // would be counted twice.
        QCOMPARE(appserver::paths(site.requests()).filter(QStringLiteral("GET /whiteboard.html")).size(), 1);
        QCOMPARE(appserver::paths(site.requests()).filter(QStringLiteral("GET /mail.html")).size(), 1);

        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QStringLiteral("document"))));
        QObject *failure = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((failure = named(QStringLiteral("webToolFailure_document"))), kWaitMs);
        // The address must be readable in the message as plain text, so the user can tell which
        // installation value is wrong.
        QTRY_VERIFY_WITH_TIMEOUT(
            showsPlain(failure, QStringLiteral("127.0.0.1:%1/documents.html").arg(closed)), kWaitMs);

        // The start is visible only as a line in the log. The count before the tab is opened is
        // the base, so starts from earlier in the run do not matter.
        const auto starts = [] { return logcapture::count(QStringLiteral("LocationService start:")); };
        const int before = starts();
        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QStringLiteral("attendance"))));
        QTRY_COMPARE_WITH_TIMEOUT(starts(), before + 1, kWaitMs);

        config()->setWhiteBoardAddress(whiteBoard);
        config()->setSendMailAddress(mail);
        // Each temporary object writes the removal to the file when it is destroyed at the end of
        // its line. The next function uses the same file for the TV host.
        QSettings(CustomizedVersion::installConfigPath(), QSettings::IniFormat).remove(QStringLiteral("ATTENDANCE_URL"));
        QSettings(CustomizedVersion::installConfigPath(), QSettings::IniFormat).remove(QStringLiteral("DOCUMENT_URL"));
        QVERIFY(QMetaObject::invokeMethod(view, "openTab", Q_ARG(QVariant, QStringLiteral("setting"))));
    }

    // The TV album from the TV service named in installConfig.ini: two days of photos with their
    // titles as text; a picked picture goes with rising percent, and the album is fetched again
    // and holds it; a "code" given as the number 200 changes nothing; no request leaves for
    // another host.
    void tvShare()
    {
        // Lives as long as the page, whose album keeps showing its pictures.
        FakeHttpServer &tv = m_tv;
        // One entry of the service's list. The path is relative to the service's own folder:
        // "photos/a.jpg" is fetched as "/wexp/photos/a.jpg", the route set below.
        const auto photo = [](int id, const char *path, const char *day, const char *title) {
            return QJsonObject {{"id", id}, {"canum", "ca-1"}, {"path", path},
                                {"creattime", QStringLiteral("%1 10:00:00").arg(QLatin1String(day))}, {"title", title}};
        };
        // The older day stands first in the answer, while the page shows the newest first, so the
        // check of the day titles also proves the sorting.
        const QJsonArray twoDays {photo(1, "photos/a.jpg", "2026-12-13", kMarkup), photo(2, "photos/b.jpg", "2026-12-14", "b")};
        QJsonArray threePhotos = twoDays;
        // A second photo on the later day: the number of days stays at two, and only the photos in
        // it grow.
        threePhotos.append(photo(3, "photos/c.jpg", "2026-12-14", "c"));
        const auto list = [](const QJsonArray &photos, const QJsonValue &code) {
            return FakeHttpServer::Reply::json(QJsonDocument(QJsonObject {{"code", code}, {"data", photos}}).toJson());
        };
        // One reply for each fetch, in this order: the code as a number, which must change
        // nothing; the code as text with two photos; the album after the upload with three. A
        // fetch the page made without being asked would use up a reply and shift the rest.
        tv.setHandler("POST", QStringLiteral("/wexp/load_photo.do"),
                      appserver::sequence({list(twoDays, 200), list(twoDays, QStringLiteral("200")),
                                           list(threePhotos, QStringLiteral("200"))}));
        tv.setRoute("POST", QStringLiteral("/wexp/share_photo.do"), FakeHttpServer::Reply::json(R"({"code":"200"})"));
        QImage white(64, 64, QImage::Format_RGB32);
        white.fill(Qt::white);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        white.save(&buffer, "JPEG");
        for (const char *path : {"/wexp/photos/a.jpg", "/wexp/photos/b.jpg", "/wexp/photos/c.jpg"})
            tv.setRoute("GET", QString::fromLatin1(path), FakeHttpServer::Reply::withStatus(200, jpeg));
        QVERIFY(tv.start());
        // The number the page sends with its requests; it is found again below in the fetch and in
        // the text message.
        config()->setValue(QString(), QStringLiteral("wexno"), QStringLiteral("wex-7"));

        // The tab made afresh, as after a sign-in: showing it asks nothing. An installation that
        // names no TV service: opening the part says so, and no placeholder host is asked.
        onSettingTabSignedIn();
        // The setting is taken out first and the tab then made again, so the new tab starts
        // without the old value.
        QSettings(CustomizedVersion::installConfigPath(), QSettings::IniFormat).remove(QStringLiteral("TV_SHARE_HOST"));
        remakeSettingTab();
        click("tvOpen");
        QCOMPARE(named(QStringLiteral("tvMessage"))->property("text").toString(),
                 QCoreApplication::translate("TvShare", "电视分享服务未设置，请联系管理员。"));
        // Time for a request to a host that must not be asked. The log is searched for its name
        // afterwards, since no server of the test could have received such a request.
        QTest::qWait(1000);
        QCOMPARE(logcapture::count(QLatin1String(TvShareService::kDefaultHost)), 0);

        // With the service named: the new tab asks nothing until the part is opened, then once.
        QSettings(CustomizedVersion::installConfigPath(), QSettings::IniFormat)
            .setValue(QStringLiteral("TV_SHARE_HOST"), QStringLiteral("127.0.0.1:%1").arg(tv.port()));
        remakeSettingTab();
        // The tab alone must not fetch anything; this leaves a premature request time to arrive
        // before the count.
        QTest::qWait(1000);
        QCOMPARE(tv.requests().size(), 0);
        QObject *album = named(QStringLiteral("tvAlbum"));
        QVERIFY(album);
        QVERIFY(!album->property("visible").toBool());
        // The number 200 is no answer the page acts on; the text "200" is.
        click("tvOpen");
        QVERIFY(album->property("visible").toBool());
        // Opening the part fetches once. The short pause after it lets the page handle the reply,
        // whose numeric code must leave the album empty.
        QTRY_COMPARE_WITH_TIMEOUT(appserver::requestsTo(tv, QStringLiteral("/wexp/load_photo.do")).size(), 1, kWaitMs);
        QTest::qWait(300);
        QCOMPARE(album->property("count").toInt(), 0);
        click("tvRefresh");
        // The album counts days, not photos; after the third fetch this count would still be 2.
        QTRY_COMPARE_WITH_TIMEOUT(album->property("count").toInt(), 2, kWaitMs);
        QCOMPARE(appserver::requestsTo(tv, QStringLiteral("/wexp/load_photo.do")).last().parts.first().content, QByteArray("wex-7"));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("tvDay_1")), kWaitMs);
        // Day titles as every other day title is written, in the page's language (newest first).
        QCOMPARE(named(QStringLiteral("tvDay_0"))->property("text").toString(),
                 QLocale().toString(QDate(2026, 12, 14), QLocale::LongFormat));
        QCOMPARE(named(QStringLiteral("tvDay_1"))->property("text").toString(),
                 QLocale().toString(QDate(2026, 12, 13), QLocale::LongFormat));
        // The second group is the older day, which has a single photo.
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("tvPhotos_1"))
                                     && named(QStringLiteral("tvPhotos_1"))->property("count").toInt() == 1,
                                 kWaitMs);

        setText("tvCaNumber", QStringLiteral("ca-1"));
        QTemporaryDir folder;
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString file = folder.filePath(QStringLiteral("tv.png"));
        QVERIFY(picture.save(file));
        QObject *tvSender = named(QStringLiteral("tvSender"));
        QVERIFY(tvSender);
        // Connected by the text form of signal and slot, because the sender is an object made in
        // QML and its signal has no C++ declaration to point to.
        connect(tvSender, SIGNAL(uploadPercentChanged()), this, SLOT(recordTvPercent()));
        m_tvPercents.clear();
        FileDialogs::setHandler([&](const FileDialogs::Request &) { return file; });
        click("tvSharePicture");
        FileDialogs::setHandler({});
        QTRY_COMPARE_WITH_TIMEOUT(appserver::requestsTo(tv, QStringLiteral("/wexp/share_photo.do")).size(), 1, kWaitMs);
        // The third fetch comes from the page itself after the upload; the refresh button was not
        // pressed again.
        QTRY_COMPARE_WITH_TIMEOUT(appserver::requestsTo(tv, QStringLiteral("/wexp/load_photo.do")).size(), 3, kWaitMs);
        // Adds up the photos of both days and counts a grid that is being made again as 0. In the
        // end the later day has two and the earlier one, so the sum is 3.
        const auto photosShown = [this] {
            int shown = 0;
            for (const char *day : {"tvPhotos_0", "tvPhotos_1"})
                if (QObject *grid = named(QString::fromLatin1(day)))
                    shown += grid->property("count").toInt();
            return shown;
        };
        QTRY_COMPARE_WITH_TIMEOUT(photosShown(), 3, kWaitMs);
        // Cut before the percents are checked, so a later upload cannot add to the list.
        disconnect(tvSender, SIGNAL(uploadPercentChanged()), this, SLOT(recordTvPercent()));
        QVERIFY(!m_tvPercents.isEmpty());
        // The upload's share runs up to 1.0 here, unlike the feedback's progress, which ends at
        // 100. It has to be in rising order, so the bar does not jump back.
        QCOMPARE(m_tvPercents.last(), 1.0);
        QVERIFY(std::is_sorted(m_tvPercents.cbegin(), m_tvPercents.cend()));
        QCOMPARE(config()->value(QString(), QStringLiteral("canum")).toString(), QStringLiteral("ca-1"));
        const FakeHttpServer::Request shared = appserver::requestsTo(tv, QStringLiteral("/wexp/share_photo.do")).first();
        QStringList names;
        for (const auto &part : shared.parts)
            names << part.name;
        QVERIFY2(names.contains(QStringLiteral("canum")) && names.contains(QStringLiteral("wexnum")), qPrintable(names.join(',')));
        // The PNG picked was converted, and the part can be read as a picture again.
        QCOMPARE(filesOf(shared, "image/jpeg").size(), 1);
        QVERIFY(!QImage::fromData(filesOf(shared, "image/jpeg").first()).isNull());
        // Titles as they stand; nothing went to another host (the pictures came from the service).
        QVERIFY(showsPlain(named(QStringLiteral("tvTitle_1")), QString::fromLatin1(kMarkup)));
        QTRY_VERIFY_WITH_TIMEOUT(appserver::requestsTo(tv, QStringLiteral("/wexp/photos/c.jpg")).size() >= 1, kWaitMs);

        // A text to the TV, by Enter.
        tv.setRoute("POST", QStringLiteral("/wexp/send_msg.do"), FakeHttpServer::Reply::json(R"({"code":"200"})"));
        focusField("tvText");
        typeText(QStringLiteral("Dinner & TV"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(appserver::requestsTo(tv, QStringLiteral("/wexp/send_msg.do")).size(), 1, kWaitMs);
        const FakeHttpServer::Request text = appserver::requestsTo(tv, QStringLiteral("/wexp/send_msg.do")).first();
        QMap<QString, QByteArray> fields;
        for (const auto &part : text.parts)
            fields.insert(part.name, part.content);
        // The whole set is compared, so a further field would be noticed; the "&" arrives
        // unchanged, as the parts of this upload are not escaped like a form body.
        const QMap<QString, QByteArray> expected {{"canum", "ca-1"}, {"wexnum", "wex-7"}, {"content", "Dinner & TV"}};
        QCOMPARE(fields, expected);
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("tvMessage"))->property("text").toString(),
                                  QCoreApplication::translate("TvShare", "电视分享服务已应答。"), kWaitMs);
        // Emptied because the service has taken the text; the failed one below stays in its field.
        QCOMPARE(named(QStringLiteral("tvText"))->property("text").toString(), QString());

        // A service that answers 404 has not taken the text: the page says it failed, and why.
        tv.setRoute("POST", QStringLiteral("/wexp/send_msg.do"), FakeHttpServer::Reply::withStatus(404, "no such page"));
        focusField("tvText");
        typeText(QStringLiteral("Lost"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(appserver::requestsTo(tv, QStringLiteral("/wexp/send_msg.do")).size(), 2, kWaitMs);
        // The message still holds the earlier success when the request arrives, so the wait is for
        // the number in the new text. The exact words are compared after that.
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("tvMessage"))->property("text").toString().contains(QLatin1String("404")),
                                 kWaitMs);
        QCOMPARE(named(QStringLiteral("tvMessage"))->property("text").toString(),
                 QCoreApplication::translate("TvShare", "电视分享失败：%1").arg(QStringLiteral("HTTP 404 Not Found")));
        // A failure must release the sender as well, or the next picture or text could not go.
        QVERIFY(!named(QStringLiteral("tvSender"))->property("uploading").toBool());
        // What was typed stays, to be sent again.
        QCOMPARE(named(QStringLiteral("tvText"))->property("text").toString(), QStringLiteral("Lost"));
    }

    // Small faults of the first pages, each as a user meets it.
    void firstPagesFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("sign-in form centred") << "centred";
        QTest::newRow("earlier sign-in error leaves with a look-up") << "earlierError";
        QTest::newRow("a form's message stays with its tab") << "tabMessage";
        QTest::newRow("auto-answer reason leaves with the emptied number") << "autoAnswer";
        QTest::newRow("Enter answers the restore-defaults question") << "resetEnter";
        QTest::newRow("Enter answers the remove-data question") << "wipeEnter";
    }

    void firstPagesFaults()
    {
        QFETCH(QString, fault);
        // The last three rows happen in the setting tab: "autoAnswer" by name, "resetEnter" and
        // "wipeEnter" by their common ending. A new row for that tab needs one of these forms or a
        // change here.
        const bool signedIn = fault == QLatin1String("autoAnswer") || fault.endsWith(QLatin1String("Enter"));
        if (signedIn) {
            signInAgain();
            openSettingTab();
        } else if (status() == SoftPhoneManager::LoginSuccessStatu) {
            signOut();
        }
        QTRY_VERIFY_WITH_TIMEOUT(named(signedIn ? QStringLiteral("mainView") : QStringLiteral("signInForm")), kWaitMs);

        if (fault == QLatin1String("centred")) {
            // The column and all it holds lie in the middle of the page.
            auto *form = qobject_cast<QQuickItem *>(named(QStringLiteral("signInForm")));
            auto *button = qobject_cast<QQuickItem *>(named(QStringLiteral("loginButton")));
            QVERIFY(form && button);
            // The column has no name of its own, so it is reached as the parent of the sign-in
            // button, which must therefore stay its direct child.
            QQuickItem *column = button->parentItem();
            // What is off centre, empty when nothing is. Looked at until the rows have laid out
            // again for the column's width, which they do after it gets it.
            const auto offCentre = [&]() -> QString {
                // Before the layout has run, everything lies at the same spot and would count as
                // centred.
                if (column->width() <= 0)
                    return QStringLiteral("the column has no width");
                const QRectF columnArea = column->mapRectToScene(QRectF(0, 0, column->width(), column->height()));
                const QRectF formArea = form->mapRectToScene(QRectF(0, 0, form->width(), form->height()));
                // A column from 300 to 500 has its centre at 400, as has a form from 0 to 800. One
                // pixel of difference is allowed for odd widths.
                if (qAbs(columnArea.center().x() - formArea.center().x()) > 1)
                    return QStringLiteral("column centre %1, form centre %2")
                        .arg(columnArea.center().x())
                        .arg(formArea.center().x());
                // The centre of the column says nothing about its content, so each button must
                // also lie between the column's edges and be visible.
                for (const char *name : {"loginButton", "tenantLookUp", "openCodeSignIn", "openRegistration",
                                         "openPasswordReset", "openServerProfiles"}) {
                    auto *item = qobject_cast<QQuickItem *>(named(QString::fromLatin1(name)));
                    if (!item || !item->isVisible())
                        return QStringLiteral("%1 not shown").arg(name);
                    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                    if (area.left() < columnArea.left() - 0.5 || area.right() > columnArea.right() + 0.5)
                        return QStringLiteral("%1 at %2..%3, column %4..%5")
                            .arg(name)
                            .arg(area.left())
                            .arg(area.right())
                            .arg(columnArea.left())
                            .arg(columnArea.right());
                }
                return QString();
            };
            // Compared with an empty text rather than tested for truth, so a timeout prints the
            // measured positions.
            QTRY_COMPARE_WITH_TIMEOUT(offCentre(), QString(), kWaitMs);
        } else if (fault == QLatin1String("earlierError")) {
            passwordSignIn(QString::fromLatin1(kPhone), QStringLiteral("wrong"));
            // Told apart from the unknown status a broken server leaves; the error has to be on
            // the page before the look-up can take it away.
            QCOMPARE(status(), int(SoftPhoneManager::PasswordErrorStatu));
            QVERIFY(named(QStringLiteral("loginError"))->property("visible").toBool());
            // A number without tenants: its look-up ends in a note and makes no list, which is
            // enough to see the old error go.
            setText("loginPhone", QStringLiteral("13900000102"));
            click("tenantLookUp");
            QObject *note = named(QStringLiteral("tenantNote"));
            QTRY_VERIFY_WITH_TIMEOUT(!note->property("text").toString().isEmpty(), kWaitMs);
            QCOMPARE(loginError(), QString());
            QVERIFY(!named(QStringLiteral("loginError"))->property("visible").toBool());
            // Puts the usual number back into the field, so the next function does not start with
            // this one.
            setText("loginPhone", QString::fromLatin1(kPhone));
        } else if (fault == QLatin1String("tabMessage")) {
            openAccountForms("openRegistration");
            setText("registerPhone", QStringLiteral("13900000401"));
            click("registerCodeRequest");
            QTRY_COMPARE_WITH_TIMEOUT(accountFormsMessage(),
                                      QCoreApplication::translate("AccountForms", "验证码已发送，请查收短信。"), kWaitMs);
            // A real mouse click, since the change of the tab is what is being tested.
            QVERIFY(quickpage::click(m_window, qobject_cast<QQuickItem *>(named(QStringLiteral("tab_reset")))));
            QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("resetPhone"))->property("visible").toBool(), kWaitMs);
            QCOMPARE(accountFormsMessage(), QString());
            QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("accountForms")), "close"));
        } else if (fault == QLatin1String("autoAnswer")) {
            focusField("autoAnswerNew");
            // Not a number, so the field must refuse it and say why.
            typeText(QStringLiteral("12a"));
            QTest::keyClick(m_window, Qt::Key_Return);
            QObject *reason = named(QStringLiteral("autoAnswerError"));
            QTRY_VERIFY_WITH_TIMEOUT(!reason->property("text").toString().isEmpty(), kWaitMs);
            // Emptied by keys and not by setText, because the reason has to go as a reaction to
            // the user's editing.
            QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(m_window, Qt::Key_Backspace);
            QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("autoAnswerNew"))->property("text").toString(), QString(),
                                      kWaitMs);
            QCOMPARE(reason->property("text").toString(), QString());
            QVERIFY(!reason->property("visible").toBool());
        } else {
            // No is focused: Enter answers No and changes nothing; Enter on a focused Yes answers Yes.
            const bool wipe = fault == QLatin1String("wipeEnter");
            // The buttons of a question are named after it with "No" or "Yes" added, so one branch
            // serves both questions.
            const QString name = wipe ? QStringLiteral("libraryWipeQuestion") : QStringLiteral("libraryResetQuestion");
            const QString userFolder = FileManager::getInstance()->getUserStandardPath();
            const QString messageBefore = named(QStringLiteral("libraryMessage"))->property("text").toString();
            click(wipe ? "libraryWipe" : "libraryReset");
            QObject *question = named(name);
            QTRY_VERIFY_WITH_TIMEOUT(question->property("opened").toBool(), kWaitMs);
            m_window->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(m_window));
            // Waited for, because the focus moves to the button after the dialog has opened; an
            // Enter pressed earlier would test nothing.
            QTRY_COMPARE_WITH_TIMEOUT(focused(), name + QStringLiteral("No"), kWaitMs);
            QTest::keyClick(m_window, Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(!question->property("visible").toBool(), kWaitMs);
            // After a No the user's folder must still be there and the message must be the one
            // from before, whichever of the two questions was asked.
            QVERIFY(QFileInfo(userFolder).isDir());
            QCOMPARE(named(QStringLiteral("libraryMessage"))->property("text").toString(), messageBefore);
            // Yes is tried by key for the reset alone. For the other question it would remove the
            // data the following functions need; wipeLocalData does that near the end of the run.
            if (!wipe) {
                click("libraryReset");
                QTRY_VERIFY_WITH_TIMEOUT(question->property("opened").toBool(), kWaitMs);
                QTRY_COMPARE_WITH_TIMEOUT(focused(), name + QStringLiteral("No"), kWaitMs);
                focusField(qPrintable(name + QStringLiteral("Yes")));
                // The keypad's Enter, a different key from the Return used above, so both are
                // covered.
                QTest::keyClick(m_window, Qt::Key_Enter);
                QTRY_VERIFY_WITH_TIMEOUT(!question->property("visible").toBool(), kWaitMs);
                QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("libraryMessage"))->property("text").toString(),
                                          QCoreApplication::translate("LibrarySettings", "SIP库设置已恢复默认值。"),
                                          kWaitMs);
            }
        }
    }

    // A library setting edited in place is in "configs.json"; the reset asks first (No focused,
    // Escape changes nothing) and then gives the defaults.
    void librarySettings()
    {
        onSettingTabSignedIn();
        const QString key = QStringLiteral("Log.level");
        const QString defaultLevel = librarySetting(key);
        QCOMPARE(defaultLevel, QStringLiteral("warning"));
        // The list makes rows as they come into view: scrolled to the key's.
        QFile file(ConfigSettings::getFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The list shows its rows in the order of these keys, so the key's index is also its row.
        // It is worked out with the program's own function, since the order in the file may
        // differ.
        const int row = m_page.configSettings->fromJson(QString(), QJsonDocument::fromJson(file.readAll()).object())
                            .keys()
                            .indexOf(key);
        QVERIFY(row >= 0);
        // Mode 0 puts the row at the top of the view, which makes the list create it.
        QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("librarySettings")), "positionViewAtIndex",
                                          Q_ARG(int, row), Q_ARG(int, 0)));
        QObject *field = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((field = named(QStringLiteral("library_") + key)), kWaitMs);
        // The new text and the accepted signal together are what Enter in the field does; the text
        // alone would not be saved.
        field->setProperty("text", QStringLiteral("error"));
        QVERIFY(QMetaObject::invokeMethod(field, "accepted"));
        QTRY_COMPARE_WITH_TIMEOUT(librarySetting(key), QStringLiteral("error"), kWaitMs);
        QVERIFY(named(QStringLiteral("libraryMessage"))->property("text").toString().contains(QStringLiteral("error")));
        // Each setting and what is said of it in words, not its key.
        QVERIFY(named(QStringLiteral("libraryMessage"))
                    ->property("text")
                    .toString()
                    .contains(QCoreApplication::translate("LibrarySettings", "日志级别")));
        // Gathers the faulty labels, so that a failure lists them all at once and not just the
        // first.
        QStringList raw;
        QFile listed(ConfigSettings::getFilePath());
        QVERIFY(listed.open(QIODevice::ReadOnly));
        const QStringList allKeys
            = m_page.configSettings->fromJson(QString(), QJsonDocument::fromJson(listed.readAll()).object()).keys();
        // Goes through the rows one at a time, because a label exists only while its row is in or
        // near the view.
        for (int i = 0; i < allKeys.size(); ++i) {
            QVERIFY(QMetaObject::invokeMethod(named(QStringLiteral("librarySettings")), "positionViewAtIndex",
                                              Q_ARG(int, i), Q_ARG(int, 0)));
            QObject *label = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((label = named(QStringLiteral("libraryKey_") + allKeys.at(i))), kWaitMs);
            const QString shown = label->property("text").toString();
            // A dot is the mark of a key such as "Log.level", so a label with one counts as
            // untranslated even when it is not the whole key.
            if (shown == allKeys.at(i) || shown.contains(QLatin1Char('.')))
                raw << shown;
        }
        QVERIFY2(raw.isEmpty(), qPrintable(raw.join(QStringLiteral(", "))));

        click("libraryReset");
        QObject *question = named(QStringLiteral("libraryResetQuestion"));
        QTRY_VERIFY_WITH_TIMEOUT(question->property("opened").toBool(), kWaitMs);
        // The question is for a user, who need not know the name of the settings file.
        QVERIFY2(!question->property("text").toString().contains(QStringLiteral("json")),
                 qPrintable(question->property("text").toString()));
        QTRY_COMPARE_WITH_TIMEOUT(focused(), QStringLiteral("libraryResetQuestionNo"), kWaitMs);
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!question->property("visible").toBool(), kWaitMs);
        // Still the edited value: opening the question and leaving it with Escape has not reset
        // anything.
        QCOMPARE(librarySetting(key), QStringLiteral("error"));
        click("libraryReset");
        QTRY_VERIFY_WITH_TIMEOUT(question->property("opened").toBool(), kWaitMs);
        click("libraryResetQuestionYes");
        // Compared with the value read at the start of the function, before the edit.
        QTRY_COMPARE_WITH_TIMEOUT(librarySetting(key), defaultLevel, kWaitMs);
        // The object in memory must follow the file; otherwise the pages would go on showing the
        // edited level.
        QCOMPARE(m_page.configSettings->getValue(key), defaultLevel);
        QCOMPARE(named(QStringLiteral("libraryMessage"))->property("text").toString(),
                 QCoreApplication::translate("LibrarySettings", "SIP库设置已恢复默认值。"));
    }

    // Wiping asks first; a yes removes the data folder with the user's folder, says so, and the
    // notice's OK quits the program.
    void wipeLocalData()
    {
        onSettingTabSignedIn();
        const QString userFolder = FileManager::getInstance()->getUserStandardPath();
        // Both the folder and the settings file have to exist beforehand, or their absence at the
        // end would prove nothing.
        QVERIFY(QFileInfo(userFolder).isDir());
        QVERIFY(QFile::exists(ConfigSettings::getFilePath()));
        // The test decides what a quit does.
        QObject::disconnect(m_page.engine.get(), &QQmlEngine::quit, nullptr, nullptr);
        // Made after the line above, which cuts every receiver off this signal and would take the
        // spy with it. The spy records the quit, and the run goes on.
        QSignalSpy quit(m_page.engine.get(), &QQmlEngine::quit);
        click("libraryWipe");
        QObject *question = named(QStringLiteral("libraryWipeQuestion"));
        QTRY_VERIFY_WITH_TIMEOUT(question->property("opened").toBool(), kWaitMs);
        click("libraryWipeQuestionNo");
        QTRY_VERIFY_WITH_TIMEOUT(!question->property("visible").toBool(), kWaitMs);
        // No leaves the data in place; the question is then asked a second time for the Yes.
        QVERIFY(QFileInfo(userFolder).isDir());
        click("libraryWipe");
        QTRY_VERIFY_WITH_TIMEOUT(question->property("opened").toBool(), kWaitMs);
        click("libraryWipeQuestionYes");
        QObject *notice = named(QStringLiteral("libraryWipedNotice"));
        QTRY_VERIFY_WITH_TIMEOUT(notice->property("opened").toBool(), kWaitMs);
        // Checked while the notice is open, so the data is gone before the user is told that it
        // is.
        QVERIFY(!QFileInfo::exists(userFolder));
        QVERIFY(!QFile::exists(ConfigSettings::getFilePath()));
        // The program must not quit by itself: the user reads the notice first, and its acceptance
        // gives the one quit counted below.
        QCOMPARE(quit.count(), 0);
        QVERIFY(QMetaObject::invokeMethod(notice, "accept"));
        QTRY_COMPARE_WITH_TIMEOUT(quit.count(), 1, kWaitMs);
    }

    // Nothing the pages did made the engine warn (bindings, types, properties).
    void noPageWarnings()
    {
        // Stands last so that it covers the work of all the functions before it, the removal of
        // the data included. The texts are joined one to a line for the log.
        const QStringList said = m_page.warningTexts();
        QVERIFY2(said.isEmpty(), qPrintable(said.join(QLatin1Char('\n'))));
    }
};

// Follows the class because it names it. The include below is needed as the class has Q_OBJECT but
// is declared in a .cpp file: its meta-object code must be compiled together with it.
FD_DATABASE_TEST_MAIN(TestAccountPages)
#include "tst_accountpages.moc"
