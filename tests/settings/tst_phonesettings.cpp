/*
 * Runs PhoneSettings inside a PhoneQApplication and follows a profile change from the call into
 * the database, the two models, the cached account, the SDK's account store, the sign-out signal
 * and finally a registration at a local registrar. The environment is prepared before the settings
 * object starts. A second database connection, m_probe, then lets the tests read and reset the
 * rows without the code under test. The registration test stands last, because it sends
 * aboutToQuit and the SIP side ends there.
 */
#include "KamailioRegistrar.h"
#include "LogCapture.h"
#include "ProfileTestSupport.h"
#include "RecordingOSProduct.h"
#include "TestEnvironment.h"
#include <voicewire/LibConfig.h>

#include "customized_version/customizedversion.h"
#include "korvanephoneimpl/korvanephonesdk.h"
#include "korvanephoneimpl/softphonesdkfactory.h"
#include "phoneqapplication.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/softphonemanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {
// Upper limit in milliseconds for waiting on the worker thread and the registrar. The waits end as
// soon as their condition holds.
constexpr int kWaitMs = 20000;

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A profile QR code's letters, all valid, with the loopback as every server.
QJsonObject qrLetters(const QString &name)
{
    return {{"a", name},
            {"b", "127.0.0.1:5070"},
            {"c", "http://127.0.0.1:8080/"},
            {"d", "127.0.0.1:5222"},
            {"e", "127.0.0.1:1883"},
            {"f", "127.0.0.1:5060"},
            {"g", "qr.test"},
            {"h", "tcp"},
            {"i", "0"},
            {"j", "1"},
            {"k", "1"},
            {"l", "127.0.0.1:8443"}};
}
} // namespace

class TestPhoneSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;
    // Path of an untouched copy of the bundled database, from which init() brings the rows back.
    QString m_template;
    // A connection of the tests' own to the same database file, opened at the end of
    // initTestCase(). It shows what is stored, not what the settings object holds in memory.
    QSqlDatabase m_probe;
    PhoneSettings *m_settings = nullptr;

    // Values are bound, so quotes in them need no care. A failed statement and an empty result
    // both give an invalid QVariant, which reads as 0 when a number is asked for.
    QVariant cell(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(m_probe);
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec() || !q.next())
            return QVariant();
        return q.value(0);
    }
    bool exec(const QString &sql)
    {
        QSqlQuery q(m_probe);
        return q.exec(sql);
    }
    // The condition is pasted into the statement, so it has to be complete SQL with its values
    // quoted. The default of 1 holds for every row.
    int rows(const QString &where = QStringLiteral("1"))
    {
        return cell(QStringLiteral("select count(*) from configprofile where ") + where).toInt();
    }
    // Reads the first match only. Where a second default row could appear, the tests count the
    // rows with isDefault=1 as well.
    int defaultId() { return cell(QStringLiteral("select id from configprofile where isDefault=1")).toInt(); }
    // Every value of every row, to show that nothing changed.
    QStringList table()
    {
        QStringList all;
        QSqlQuery q(m_probe);
        // Ordered by id, so two snapshots of the same rows are equal whatever order SQLite would
        // choose by itself.
        q.exec(QStringLiteral("select * from configprofile order by id"));
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i).toString();
            all << row.join(QLatin1Char('|'));
        }
        return all;
    }

private slots:
    void initTestCase();
    void init();

    void editionDefaultProfile_data();
    void editionDefaultProfile();
    void saveCurrentEditingData_data();
    void saveCurrentEditingData();
    void addNewProfileCopiesTheDefault();
    void deleteSameProfileTakesEveryRowOfTheName();
    void deleteAllProfileFallsBack();
    void setProfileDefaultSignsOut();
    void platformCalls();
    void setProfileDefaultFromAWorker();
    void scancodeImport_data();
    void scancodeImport();
    void sameCodeTwiceLeavesOneDefaultRow();
    void longPayloads_data();
    void longPayloads();
    void defaultProfileReachesRegistration();
};

void TestPhoneSettings::initTestCase()
{
    logcapture::install();
    // The recording platform object and the install folder are set before the first
    // PhoneSettings::instance(), so the whole start already runs against them.
    QVERIFY(RecordingOSProduct::install());
    QVERIFY(m_install.isValid());
    CustomizedVersion::setInstallFolder(m_install.path());
    m_template = m_install.filePath(QStringLiteral("template.sqlite"));
    // SQLite cannot open a path inside the Qt resources, so the database is copied to disk, where
    // it can be attached.
    QVERIFY(QFile::copy(QStringLiteral(":/database/config.sqlite"), m_template));

    // A settings file of an earlier run: its DTMF mode is the user's, not the feature file's.
    QVERIFY(QDir().mkpath(dataFolder()));
    {
        // The block ends the life of this QSettings, which writes the file out before the settings
        // object starts.
        QSettings earlier(dataFolder() + QStringLiteral("/phonesettings.ini"), QSettings::IniFormat);
        earlier.setValue(QStringLiteral("Dtmf/Configuration"), 0);
    }
    // The manager's own mode is not 0, so the 0 expected after init() has to come from the file
    // written above.
    QVERIFY(SoftPhoneManager::instance()->getDTMFMode() != 0);

    m_settings = PhoneSettings::instance();
    // Connected before init(), because the name is announced during that call.
    QSignalSpy named(m_settings, &PhoneSettings::defaultProfilenameChanged);
    m_settings->init();
    QCOMPARE(named.count(), 1);
    QCOMPARE(m_settings->getdefaultProfilename(), QStringLiteral("Operator 2"));
    QCOMPARE(m_settings->getDtmfConfiguration(), 0);
    QCOMPARE(m_settings->hideWindow(), 0);
    QVERIFY(m_settings->getProfileModel() && m_settings->getCurrentEditingModel());
    // The pages list every stored profile from the start, before any profile call; a start
    // writes no account file.
    QCOMPARE(m_settings->getProfileModel()->rowCount(), 18);
    QVERIFY(!QFileInfo::exists(dataFolder() + QStringLiteral("/config.data")));
    // The start has already passed the default profile on: the SDK holds its SIP server and the
    // manager its application server address.
    QCOMPARE(KorvanePhoneSDK::instace()->getAccStore().sip.serverAddr, QStringLiteral("sip.p2.example.invalid"));
    QCOMPARE(SoftPhoneManager::instance()->getDefaultAddress(), m_settings->getDefaultProfileConfig().appServerBaseUrl);

    // Added only after init() has put the database in the data folder. SQLite creates a missing
    // file when it opens one, so an earlier probe could leave an empty database there.
    m_probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
    m_probe.setDatabaseName(dataFolder() + QStringLiteral("/config.sqlite"));
    QVERIFY(m_probe.open());
}

// Every test starts from the template's profiles, profile 2 the default.
void TestPhoneSettings::init()
{
    // Attaching the template lets one statement copy all rows. The select * depends on both tables
    // having the same columns in the same order. The template is detached again so that the next
    // test can attach it under the same name.
    QVERIFY(exec(QStringLiteral("attach database '%1' as tpl").arg(m_template)));
    QVERIFY(exec(QStringLiteral("delete from configprofile")));
    QVERIFY(exec(QStringLiteral("insert into configprofile select * from tpl.configprofile")));
    QVERIFY(exec(QStringLiteral("detach database tpl")));
    // The rows were replaced without the settings object knowing, so it has to reload before its
    // models and its cached default match them.
    m_settings->reloadProfileList();
    QCOMPARE(m_settings->getDefaultProfileConfig().id, 2);
}

void TestPhoneSettings::editionDefaultProfile_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<bool>("needsSetUp");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    // With set-up flagged, Grelvane moves the default from 2 to 18 and Tusko moves it to 14, while
    // Standard keeps 2. Without the flag Grelvane keeps 2 as well.
    QTest::newRow("Grelvane, set-up") << "Grelvane" << true << 2 << 18;
    QTest::newRow("Grelvane, 18 already") << "Grelvane" << true << 18 << 18;
    QTest::newRow("Grelvane, set up before") << "Grelvane" << false << 2 << 2;
    QTest::newRow("Tusko, set-up") << "Tusko" << true << 2 << 14;
    QTest::newRow("Standard") << "Standard" << true << 2 << 2;
}

void TestPhoneSettings::editionDefaultProfile()
{
    QFETCH(QString, edition);
    QFETCH(bool, needsSetUp);
    QFETCH(int, before);
    QFETCH(int, after);
    // init() has left profile 2 as the default, so only another starting point needs this call. It
    // comes before the spy is made, so its sign-out is not counted below.
    if (before != 2)
        m_settings->setProfileDefault(before);
    // The flag goes into the file in the install folder and into the one in the data folder, so
    // the result does not depend on which of them is read.
    for (const QString &file :
         {m_install.filePath(QStringLiteral("installConfig.ini")), dataFolder() + QStringLiteral("/config.ini")}) {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("Config/NeedInit"), needsSetUp ? 1 : 0);
    }
    CustomizedVersion version(nullptr, edition);
    const QStringList tableBefore = table();
    QSignalSpy signedOut(SoftPhoneManager::instance(), &SoftPhoneManager::loginOutSignal);

    m_settings->applyEditionDefaultProfile(&version);

    QCOMPARE(defaultId(), after);
    QCOMPARE(m_settings->getDefaultProfileConfig().id, after);
    // The user is signed out only if the default really moves: 2 to 18 gives one signal, 18 to 18
    // gives none and leaves the table as it was.
    QCOMPARE(signedOut.count(), before != after ? 1 : 0);
    if (before == after)
        QCOMPARE(table(), tableBefore);
}

void TestPhoneSettings::saveCurrentEditingData_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("isString");
    // column=typeof:value for every column that changes; empty when the edit changes nothing
    QTest::addColumn<QStringList>("stored");
    // The value is split at the colon, and each part gets the type of its column: h is stored as
    // text and 5060 as an integer.
    QTest::newRow("host and port") << "sip_proxy:sip_proxy_port"
                                   << "h:5060" << true
                                   << QStringList {"sip_proxy=text:h", "sip_proxy_port=integer:5060"};
    QTest::newRow("quote in a name") << "profile_name"
                                     << "Bob's 'lab'" << true << QStringList {"profile_name=text:Bob's 'lab'"};
    QTest::newRow("flag as number") << "useIMS3GPP"
                                    << "1" << false << QStringList {"useIMS3GPP=integer:1"};
    // A flag may also come as a word; false is stored as the integer 0.
    QTest::newRow("flag as word") << "sip_auth_with_doman"
                                  << "false" << false << QStringList {"sip_auth_with_doman=integer:0"};
    // Two columns need two values. Half a pair is refused, and neither column changes.
    QTest::newRow("pair without colon") << "sip_proxy:sip_proxy_port"
                                        << "h" << true << QStringList();
    // One bad part refuses the pair as a whole, so h is not stored either.
    QTest::newRow("port not a number") << "sip_proxy:sip_proxy_port"
                                       << "h:50a" << true << QStringList();
    // The whole text has to be a number. The 1 at its start is not enough.
    QTest::newRow("number not a number") << "useIMS3GPP"
                                         << "1; drop table configprofile" << false << QStringList();
    QTest::newRow("unknown column") << "no_such_column"
                                    << "x" << true << QStringList();
    // The id is a real column and 99 a valid number, but the edit is refused: the other calls find
    // a profile by its id.
    QTest::newRow("id column") << "id"
                               << "99" << false << QStringList();
    QTest::newRow("statement in the field") << "profile_name='x' --"
                                            << "y" << true << QStringList();
}

void TestPhoneSettings::saveCurrentEditingData()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, isString);
    QFETCH(QStringList, stored);
    m_settings->changeCurrentEditingModel(5);
    SqlQueryModel *editing = m_settings->getCurrentEditingModel();
    QCOMPARE(editing->rowCount(), 1);
    const QString nameBefore = editing->get(0, QStringLiteral("profile_name")).toString();
    const QStringList tableBefore = table();
    // Both models are watched because a refused edit must reset neither of them, while a stored
    // one must reset the list at least once.
    QSignalSpy listReset(m_settings->getProfileModel(), &QAbstractItemModel::modelReset);
    QSignalSpy editingReset(editing, &QAbstractItemModel::modelReset);

    m_settings->saveCurrentEditingData(5, field, value, isString);

    if (stored.isEmpty()) {
        QCOMPARE(table(), tableBefore);
        QCOMPARE(listReset.count(), 0);
        QCOMPARE(editingReset.count(), 0);
        QCOMPARE(editing->get(0, QStringLiteral("profile_name")).toString(), nameBefore);
        return;
    }
    for (const QString &expected : stored) {
        // For sip_proxy_port=integer:5060 the column is sip_proxy_port and the rest is
        // integer:5060. The second section runs to the end of the text, so a later equals sign
        // would stay in the value.
        const QString column = expected.section(QLatin1Char('='), 0, 0);
        const QString typeAndValue = expected.section(QLatin1Char('='), 1);
        // typeof() tells the integer 5060 from the text 5060, which would look the same once
        // turned into a string. A column name cannot be bound, so it is put into the statement
        // itself.
        const QString actual
            = cell(QStringLiteral("select typeof(%1) || ':' || %1 from configprofile where id=5").arg(column))
                  .toString();
        QCOMPARE(actual, typeAndValue);
        // The editing model must show the new value too, without another call to
        // changeCurrentEditingModel().
        QCOMPARE(editing->get(0, column).toString(), typeAndValue.section(QLatin1Char(':'), 1));
    }
    QVERIFY(listReset.count() >= 1);
}

void TestPhoneSettings::addNewProfileCopiesTheDefault()
{
    const int before = rows();
    m_settings->addNewProfile();
    // The second call shows that the name may repeat: it adds another row with the same name.
    m_settings->addNewProfile();
    QCOMPARE(rows(), before + 2);
    // The servers are copied from profile 2 but its default flag is not, as that would leave more
    // than one default row.
    QCOMPARE(rows(QStringLiteral("profile_name='New profile' and sip_proxy='sip.p2.example.invalid' and "
                                 "im_server='im.p2.example.invalid' and isDefault is null")),
             2);
    QCOMPARE(m_settings->getProfileModel()->rowCount(), before + 2);
}

void TestPhoneSettings::deleteSameProfileTakesEveryRowOfTheName()
{
    for (int i = 0; i < 3; ++i)
        m_settings->addNewProfile(QStringLiteral("Twin"));
    m_settings->addNewProfile(QStringLiteral("twin")); // another name: the comparison keeps the case
    const int before = rows();
    m_settings->deleteSameProfile(QStringLiteral("Twin"));
    QCOMPARE(rows(), before - 3);
    // collate binary makes the comparison respect case, whatever collation the column has.
    QCOMPARE(rows(QStringLiteral("profile_name='twin' collate binary")), 1);
    QCOMPARE(m_settings->getProfileModel()->rowCount(), before - 3);
}

void TestPhoneSettings::deleteAllProfileFallsBack()
{
    // The log is collected for the whole run, so the test works with the difference between the
    // counts before and after.
    const int criticalsBefore = logcapture::count(QStringLiteral("CRIT "));
    const QString fallbackLine = QStringLiteral("CRIT ERROR:getDefaultServerSettings failed ");
    const int fallbacksBefore = logcapture::count(fallbackLine);
    m_settings->deleteAllProfile();
    QCOMPARE(rows(), 0);
    QCOMPARE(m_settings->getProfileModel()->rowCount(), 0);
    // With no row left to read, the account takes fallback values, recognised here by SIP port
    // 5065 and IM port 5222, and the SDK is given the same server.
    const AcccConfig cached = m_settings->getCachedAccConfig();
    QCOMPARE(cached.sip.port, 5065);
    QCOMPARE(cached.im.port, 5222);
    QCOMPARE(KorvanePhoneSDK::instace()->getAccStore().sip.serverAddr, cached.sip.serverAddr);
    // The one critical line of the fallback, and no other.
    const int criticals = logcapture::count(QStringLiteral("CRIT ")) - criticalsBefore;
    QVERIFY(criticals > 0);
    // The two differences are equal only if each new critical line is the fallback line. Any other
    // critical line would make the total larger.
    QCOMPARE(logcapture::count(fallbackLine) - fallbacksBefore, criticals);
}

void TestPhoneSettings::setProfileDefaultSignsOut()
{
    QSignalSpy signedOut(SoftPhoneManager::instance(), &SoftPhoneManager::loginOutSignal);
    QSignalSpy named(m_settings, &PhoneSettings::defaultProfilenameChanged);
    // Profile 2 is the default already, yet the call signs out and announces the name again.
    // applyEditionDefaultProfile(), in contrast, stays silent if nothing moves.
    m_settings->setProfileDefault(2);
    QCOMPARE(signedOut.count(), 1);
    QCOMPARE(named.count(), 1);
    QCOMPARE(defaultId(), 2);

    // No such row: nothing changes, but the user is still signed out.
    m_settings->setProfileDefault(999);
    QCOMPARE(signedOut.count(), 2);
    QCOMPARE(defaultId(), 2);
    QCOMPARE(m_settings->getdefaultProfilename(), QStringLiteral("Operator 2"));
}

void TestPhoneSettings::platformCalls()
{
    RecordingOSProduct *os = RecordingOSProduct::install();
    // Drops what the start and the earlier tests recorded, since the whole list of calls is
    // compared below.
    os->clear();
    // A new default profile hands its server and the cookie login to the platform.
    m_settings->setProfileDefault(2);
    // Comparing the whole list also shows that the platform gets this one call and no other. The
    // arg() with two values fills both places in one pass, so a percent sign inside the address or
    // the query is not taken for a place to fill.
    QCOMPARE(os->calls(),
             QStringList {QStringLiteral("saveServerData(%1|%2)")
                              .arg(m_settings->getDefaultProfileConfig().appServerBaseUrl,
                                   SoftPhoneManager::cookieLoginQuery())});
    QVERIFY(SoftPhoneManager::cookieLoginQuery().startsWith(QStringLiteral("ln=")));
    m_settings->openCallWaitingSettings();
    QCOMPARE(os->count(QStringLiteral("openCallWaitingSettings")), 1);
    QCOMPARE(m_settings->getDeviceID(), os->getDeviceID());
    QVERIFY(!m_settings->getDeviceID().isEmpty());
}

// The local web server's workers call the profile operations; the models are reset on the main thread.
void TestPhoneSettings::setProfileDefaultFromAWorker()
{
    QList<QThread *> resetThreads;
    // With a direct connection the lambda runs in the thread that emits the signal, so
    // currentThread() is the thread that resets the model. The default connection type would move
    // the lambda to the main thread and hide a reset made by the worker.
    connect(
        m_settings->getProfileModel(), &QAbstractItemModel::modelReset, this,
        [&resetThreads] { resetThreads << QThread::currentThread(); }, Qt::DirectConnection);
    QSignalSpy signedOut(SoftPhoneManager::instance(), &SoftPhoneManager::loginOutSignal);
    QThread *worker = QThread::create([this] { m_settings->setProfileDefault(7); });
    worker->start();
    // This wait keeps handling events, which the main thread must do for the resets handed over by
    // the worker. QThread::wait() would block it instead.
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), kWaitMs);
    delete worker;
    // The lambda writes to a list local to this function, so the connection has to end before the
    // function returns.
    disconnect(m_settings->getProfileModel(), nullptr, this, nullptr);

    QCOMPARE(defaultId(), 7);
    QCOMPARE(m_settings->getDefaultProfileConfig().id, 7);
    QCOMPARE(signedOut.count(), 1);
    // With an empty list the loop below would pass without checking anything.
    QVERIFY(!resetThreads.isEmpty());
    for (QThread *thread : resetThreads)
        QCOMPARE(thread, QCoreApplication::instance()->thread());
}

void TestPhoneSettings::scancodeImport_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("imported");
    QTest::addColumn<QString>("reminder");
    QTest::addColumn<bool>("authWithDomain");

    auto wrapped = [](QJsonObject letters) { return json({{"configList", letters}}); };
    // Both d and b are malformed, but the one reminder names d: it is checked before b, and the
    // import stops there.
    QJsonObject badD = qrLetters("Q");
    badD["d"] = "im-without-port";
    badD["b"] = "also bad";
    QJsonObject badF = qrLetters("Q");
    badF["f"] = "sip:5060:1";
    QJsonObject iTrue = qrLetters("Q");
    // In these codes a flag is set by the text 1. The word true is no error, but it counts as
    // false.
    iTrue["i"] = "true";
    QJsonObject iOne = qrLetters("Q");
    iOne["i"] = "1";

    QTest::newRow("d without port, b bad too") << wrapped(badD) << false << "d" << false;
    QTest::newRow("f with two colons") << wrapped(badF) << false << "f" << false;
    QTest::newRow("i true is false") << wrapped(iTrue) << true << "" << false;
    QTest::newRow("i 1 is true") << wrapped(iOne) << true << "" << true;
    QTest::newRow("letters at the top level") << json(iOne) << true << "" << true;
    // The d at the top level has no port and would be refused if it were read. The import
    // succeeds, so the letters come from configList alone.
    QTest::newRow("configList read first") << json({{"configList", iOne}, {"d", "ignored"}}) << true << "" << true;
    QTest::newRow("neither") << json({{"x", "1"}}) << false << "" << false;
    QTest::newRow("empty object") << "{}" << false << "" << false;
    QTest::newRow("not JSON") << "Q:127.0.0.1" << false << "" << false;
    // Written as raw text, because a QJsonObject cannot hold the same name twice. The code is
    // refused rather than one of the two values being chosen.
    QTest::newRow("a name given twice") << R"({"configList":{"a":"Q","a":"R"}})" << false << "" << false;
}

void TestPhoneSettings::scancodeImport()
{
    QFETCH(QString, payload);
    QFETCH(bool, imported);
    QFETCH(QString, reminder);
    QFETCH(bool, authWithDomain);
    const QStringList tableBefore = table();
    QSignalSpy reminded(m_settings, &PhoneSettings::remindersigna);
    QSignalSpy signedOut(SoftPhoneManager::instance(), &SoftPhoneManager::loginOutSignal);

    QCOMPARE(m_settings->addScancodeProfile(payload), imported);

    QCOMPARE(reminded.count(), reminder.isEmpty() ? 0 : 1);
    if (!reminder.isEmpty())
        QCOMPARE(reminded.first().first().toString(), reminder);
    // A refused code leaves no trace: the rows are the same, nobody is signed out and profile 2
    // remains the default.
    if (!imported) {
        QCOMPARE(table(), tableBefore);
        QCOMPARE(signedOut.count(), 0);
        QCOMPARE(m_settings->getDefaultProfileConfig().id, 2);
        return;
    }
    QCOMPARE(rows(QStringLiteral("profile_name='Q' and isDefault=1 and sip_proxy='127.0.0.1' and sip_proxy_port=5060 "
                                 "and sipTransPort='TCP' and directsip=1 and useIMS3GPP=1")),
             1);
    // Counted without the name, to show that profile 2 has lost its flag.
    QCOMPARE(rows(QStringLiteral("isDefault=1")), 1);
    QCOMPARE(signedOut.count(), 1);
    const ProfileConfig cached = m_settings->getDefaultProfileConfig();
    // The cached profile carries -1 instead of the id of its new row, so code that needs the row
    // cannot take the id from here.
    QCOMPARE(cached.id, -1);
    QCOMPARE(cached.profile_name, QStringLiteral("Q"));
    QCOMPARE(cached.sipServer.authWithDomain, authWithDomain);
    QCOMPARE(cached.meetServer.port, 8443);
    QCOMPARE(m_settings->getdefaultProfilename(), QStringLiteral("Q"));
    const AcccConfig account = KorvanePhoneSDK::instace()->getAccStore();
    QCOMPARE(account.sip.serverAddr, QStringLiteral("127.0.0.1"));
    QCOMPARE(account.sip.domain, QStringLiteral("qr.test"));
    QCOMPARE(int(account.sip.transport), int(TCP));
    QCOMPARE(account.sip.authWithDomain, authWithDomain);
    QCOMPARE(account.im.port, 5222);
    // The account given to the SDK has the new servers but no user id, as the import has signed
    // the user out.
    QVERIFY(account.sip.userID.isEmpty());
}

void TestPhoneSettings::sameCodeTwiceLeavesOneDefaultRow()
{
    const QString code = json({{"configList", qrLetters("Lab")}});
    QVERIFY(m_settings->addScancodeProfile(code));
    QVERIFY(m_settings->addScancodeProfile(code));
    // The second import replaces the row of the same name instead of adding one beside it.
    // Together the three counts show that this row is the default and the only one.
    QCOMPARE(rows(QStringLiteral("profile_name='Lab'")), 1);
    QCOMPARE(rows(QStringLiteral("profile_name='Lab' and isDefault=1")), 1);
    QCOMPARE(rows(QStringLiteral("isDefault=1")), 1);
}

void TestPhoneSettings::longPayloads_data()
{
    QTest::addColumn<bool>("columnNamed"); // setDefaultConfig, else setDefaultProfileConfig
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("used");

    // In these payloads the keys do not match the names of the fields they fill: sip_server ends
    // up in assServer, ass_server in imServer, im_server in appServerBaseUrl, and sip_proxy is the
    // SIP server of the account. So a.test:1 is expected as assServer a.test with port 1.
    const QJsonObject columns {{"sip_server", "a.test:1"},      {"ass_server", "b.test:2"},
                               {"im_server", "http://c.test/"}, {"push_server", "push.test:3"},
                               {"meet_server", "meet.test:4"},  {"sip_proxy", "proxy.test:5"},
                               {"sip_domain", "d.test"},        {"sipTransPort", "sctp"},
                               {"sip_auth_with_doman", true},   {"useIMS3GPP", false}};
    // The same ten values under the other set of keys, so one set of checks serves both calls.
    const QJsonObject mNamed {{"m_sip_application_ip", "a.test:1"},
                              {"m_timely_application_ip", "b.test:2"},
                              {"m_mes_application_ip", "http://c.test/"},
                              {"m_mes_push_application_ip", "push.test:3"},
                              {"m_mes_meet_application_ip", "meet.test:4"},
                              {"m_sip_agent_ip", "proxy.test:5"},
                              {"m_sip_domain_ip", "d.test"},
                              {"m_http", "sctp"},
                              {"m_authentication", true},
                              {"m_ims_3gpp", false}};
    QJsonObject noPort = columns;
    // One server without a port is enough for the whole payload to be refused.
    noPort["meet_server"] = "meet.test";

    QTest::newRow("column-named") << true << json(columns) << true;
    QTest::newRow("m-named") << false << json(mNamed) << true;
    QTest::newRow("column-named, meeting server without port") << true << json(noPort) << false;
    QTest::newRow("column-named, empty") << true << "{}" << false;
    QTest::newRow("m-named, empty") << false << "{}" << false;
    QTest::newRow("m-named, not JSON") << false << "m_http" << false;
}

void TestPhoneSettings::longPayloads()
{
    QFETCH(bool, columnNamed);
    QFETCH(QString, payload);
    QFETCH(bool, used);
    const QStringList tableBefore = table();
    const ProfileConfig before = m_settings->getDefaultProfileConfig();
    const int emptyLines = logcapture::count(QStringLiteral("为空"));

    QCOMPARE(columnNamed ? m_settings->setDefaultConfig(payload) : m_settings->setDefaultProfileConfig(payload), used);

    QCOMPARE(table(), tableBefore); // the database is never touched
    // Only the column-named call logs a line with this text, which means "is empty", and only for
    // an empty object. The other call refuses the same payload without it.
    QCOMPARE(logcapture::count(QStringLiteral("为空")) - emptyLines,
             columnNamed && payload == QLatin1String("{}") ? 1 : 0);
    const ProfileConfig cached = m_settings->getDefaultProfileConfig();
    // A refused payload leaves the cached default profile as it was before the call.
    if (!used) {
        QCOMPARE(cached.id, before.id);
        QCOMPARE(cached.sipServer.serverAddr, before.sipServer.serverAddr);
        return;
    }
    QCOMPARE(cached.assServer.serverAddr, QStringLiteral("a.test"));
    QCOMPARE(cached.assServer.port, 1);
    QCOMPARE(cached.imServer.serverAddr, QStringLiteral("b.test"));
    QCOMPARE(cached.imServer.port, 2);
    QCOMPARE(cached.appServerBaseUrl, QStringLiteral("http://c.test/"));
    QCOMPARE(cached.pushServer.serverAddr, QStringLiteral("push.test"));
    QCOMPARE(cached.pushServer.port, 3);
    QCOMPARE(cached.meetServer.serverAddr, QStringLiteral("meet.test"));
    QCOMPARE(cached.meetServer.port, 4);
    QCOMPARE(cached.imServer.domain, QStringLiteral("d.test"));
    // The payload asks for sctp, which is not taken over; the transport becomes UDP.
    QCOMPARE(int(cached.sipServer.transport), int(UDP));
    QCOMPARE(cached.id, -1);
    // The payload has neither a name nor an id, so the profile gets an empty name, the id -1 and
    // cleared flags. Nothing of the earlier default profile may remain in them.
    QCOMPARE(cached.profile_name, QString());
    QCOMPARE(cached.directsip, 0);
    QVERIFY(!cached.isDefault && !cached.isBuildIn);
    QCOMPARE(m_settings->getdefaultProfilename(), QString());
    const AcccConfig account = m_settings->getCachedAccConfig();
    QCOMPARE(account.im.serverAddr, QStringLiteral("b.test"));
    QCOMPARE(account.im.port, 2);
    // The flag sip_auth_with_doman is true in the payload but reaches only the SIP part of the
    // account. The IM part stays false.
    QVERIFY(!account.im.authWithDomain);
    QCOMPARE(account.sip.serverAddr, QStringLiteral("proxy.test"));
    QCOMPARE(account.sip.port, 5);
    QVERIFY(account.sip.authWithDomain);
    // The SDK is given the new account as well, although no row was written.
    QCOMPARE(KorvanePhoneSDK::instace()->getAccStore().sip.serverAddr, QStringLiteral("proxy.test"));
}

// A profile that points at the registrar, made default: the adapter registers there at sign-in.
void TestPhoneSettings::defaultProfileReachesRegistration()
{
    KamailioRegistrar registrar(QStringLiteral("pw-19"));
    QVERIFY(registrar.start());
    // The loopback and media settings are made before the sign-in, so they are in place when the
    // adapter registers.
    QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
    LibConfig().setValue("Media.useFiles", true);

    // Inserted through the probe, so the settings object has not seen this row yet.
    // setProfileDefault(40) has to find it in the database, not in a list loaded earlier.
    QVERIFY(exec(QStringLiteral("insert into configprofile (id, profile_name, sip_proxy, sip_proxy_port, sip_domain, "
                                "sip_auth_with_doman, im_server, im_server_port, sipTransPort) values (40, 'Fixture', "
                                "'%1', %2, '%3', 1, '127.0.0.1', 5222, 'UDP')")
                     .arg(registrar.host())
                     .arg(registrar.port())
                     .arg(registrar.domain())));
    m_settings->setProfileDefault(40);

    AbstractSoftphoneSDK *sdk = SoftPhoneSDKFactory::getSoftphoneSDKInstace();
    // Stays empty until the first status arrives, which is what the wait below tests for.
    QVariantList status;
    connect(sdk, &AbstractSoftphoneSDK::registerSipStatus, this, [&status](bool ok, QString info, int code) {
        status = {ok, info, code};
    });
    profiletest::registerAdapterAt(registrar);
    QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), kWaitMs);
    // Registered as user 1001 in the registrar's domain; 200 is the SIP code for OK.
    QCOMPARE(status, (QVariantList {true, QStringLiteral("1001@%1").arg(registrar.domain()), 200}));

    // The lambda refers to the local status, and signing off may send another status, so the
    // connection ends first.
    disconnect(sdk, nullptr, this, nullptr);
    // The SIP thread releases the library and ends, as at application exit.
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    registrar.stop();
}

FD_TEST_MAIN_WITH_APP(PhoneQApplication, TestPhoneSettings)
#include "tst_phonesettings.moc"
