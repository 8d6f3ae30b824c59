/*
 * Checks how PhoneSettings picks the default server profile from a SQLite table, copies it into an
 * account, and hands out its cached profile and account. The tests change rows through a second
 * connection to the same config.sqlite and then call getDefaultServerSettings, which reads the
 * table again and updates the cached profile. PhoneSettings::instance() has to run before the
 * probe is used, since the probe creates no table itself. The row marked as default is reset
 * before each slot but the caches are not, so a test that depends on them fills them first.
 */
#include "TestEnvironment.h"

#include "customized_version/customizedversion.h"
#include "settings/PhoneSettings.h"

#include <QHostAddress>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {
int s_criticals = 0;
QtMessageHandler s_previous = nullptr;

// Every message is passed on to the earlier handler, so counting does not hide anything from the
// test log.
void countCriticals(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtCriticalMsg)
        ++s_criticals;
    s_previous(type, context, text);
}
} // namespace

class TestPhoneSettingsProfiles : public QObject
{
    Q_OBJECT

    QSqlDatabase m_probe;
    QTemporaryDir m_install;

    // False means that the SQL failed to run. An update that matches no row still returns true.
    bool exec(const QString &sql)
    {
        QSqlQuery q(m_probe);
        return q.exec(sql);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_install.isValid());
        CustomizedVersion::setInstallFolder(m_install.path());
        PhoneSettings::instance();
        // The connection has its own name so that it does not replace the default connection or
        // one opened by the code under test.
        m_probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        m_probe.setDatabaseName(QStandardPaths::writableLocation(QStandardPaths::DataLocation)
                                + QStringLiteral("/config.sqlite"));
        QVERIFY(m_probe.open());
    }

    // Runs before each slot and restores which row is the default. Other columns keep what a test
    // wrote: row 2 still has port 5080 and rows 7 and 12 an empty im_server afterwards.
    void init()
    {
        // In SQLite a comparison yields 1 or 0, so one statement marks row 2 and clears all the
        // others.
        QVERIFY(exec(QStringLiteral("update configprofile set isDefault = (id = 2)")));
        QVERIFY(exec(QStringLiteral("delete from configprofile where id > 18")));
    }

    void freshRecordsAreDefined()
    {
        // Declared without braces on purpose: numbers and flags with no initialiser of their own
        // would hold indeterminate values here.
        const AcccConfig account;
        QCOMPARE(int(account.regOption), 0);
        QCOMPARE(account.sip.port, 0);
        QVERIFY(!account.sip.authWithDomain);
        QVERIFY(!account.im.useIMS3GPP);
        QCOMPARE(int(account.sip.transport), int(UDP));
        // Stricter than it looks: a default QString is null, so the record has to set this field
        // itself.
        QVERIFY(!account.sip.serverAddr.isNull());
        const ProfileConfig profile;
        QCOMPARE(profile.id, 0);
        QCOMPARE(profile.directsip, 0);
        QVERIFY(!profile.isDefault && !profile.isBuildIn);
        QCOMPARE(profile.meetServer.port, 0);
    }

    // The server address, port and SIP transport come from the row, with the text tcp turned into
    // TCP. The user id, password, cell phone and IM transport were set by the caller and must
    // survive.
    void defaultRowFillsServersAndKeepsCredentials()
    {
        QVERIFY(exec(QStringLiteral("update configprofile set sipTransPort='tcp', sip_proxy_port=5080 where id=2")));
        AcccConfig account;
        account.sip.userID = QStringLiteral("1001");
        account.sip.userPWD = QStringLiteral("secret");
        account.im.transport = TLS;
        account.cellPhone = QStringLiteral("555");
        PhoneSettings::instance()->getDefaultServerSettings(account);

        const ProfileConfig cached = PhoneSettings::instance()->getDefaultProfileConfig();
        QCOMPARE(cached.id, 2);
        QCOMPARE(account.sip.serverAddr, cached.sipServer.serverAddr);
        QCOMPARE(account.sip.port, 5080);
        QCOMPARE(int(account.sip.transport), int(TCP));
        QCOMPARE(account.im.serverAddr, cached.imServer.serverAddr);
        // The IM domain is taken from the SIP server's domain, not from the IM server entry.
        QCOMPARE(account.im.domain, cached.sipServer.domain);
        QCOMPARE(account.sip.userID, QStringLiteral("1001"));
        QCOMPARE(account.sip.userPWD, QStringLiteral("secret"));
        QCOMPARE(int(account.im.transport), int(TLS));
        QCOMPARE(account.cellPhone, QStringLiteral("555"));
    }

    void noDefaultRowFallsBack()
    {
        AcccConfig first;
        // This call puts row 2 into the cache, which gives the later comparison a known profile to
        // find unchanged.
        PhoneSettings::instance()->getDefaultServerSettings(first);
        const ProfileConfig before = PhoneSettings::instance()->getDefaultProfileConfig();
        QVERIFY(exec(QStringLiteral("update configprofile set isDefault=0")));

        AcccConfig account;
        s_criticals = 0;
        s_previous = qInstallMessageHandler(countCriticals);
        PhoneSettings::instance()->getDefaultServerSettings(account);
        // Restored before any check, because a failing QCOMPARE returns at once and would leave
        // the counting handler installed.
        qInstallMessageHandler(s_previous);

        QCOMPARE(s_criticals, 1);
        QCOMPARE(account.im.port, 5222);
        QCOMPARE(account.sip.port, 5065);
        QVERIFY(!account.sip.serverAddr.isEmpty());
        // QHostAddress does not resolve names, so this accepts a numeric IPv4 address and rejects
        // a host name.
        QVERIFY(QHostAddress(account.sip.serverAddr).protocol() == QAbstractSocket::IPv4Protocol);
        QCOMPARE(account.im.domain, account.sip.domain);
        QVERIFY(account.sip.authWithDomain && account.im.authWithDomain);
        QCOMPARE(int(account.sip.transport), int(UDP));
        QCOMPARE(PhoneSettings::instance()->getDefaultProfileConfig().profile_name, before.profile_name);
        QCOMPARE(PhoneSettings::instance()->getDefaultProfileConfig().id, before.id);
    }

    void severalDefaultsTakeTheFirst()
    {
        // Rows 7 and 12 are both marked and row 2 is cleared, so row 7 must win. Its empty
        // im_server must also overwrite the stale address instead of being skipped.
        QVERIFY(exec(QStringLiteral("update configprofile set isDefault=1, im_server='' where id in (7, 12)")));
        QVERIFY(exec(QStringLiteral("update configprofile set isDefault=0 where id=2")));
        AcccConfig account;
        account.im.serverAddr = QStringLiteral("stale");
        PhoneSettings::instance()->getDefaultServerSettings(account);
        QCOMPARE(PhoneSettings::instance()->getDefaultProfileConfig().id, 7);
        QCOMPARE(account.im.serverAddr, QString());
    }

    void webDavUrl_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        // The path is dropped and a port is always written out. Without one in the base address
        // the scheme decides: 80 for http, 443 for https.
        QTest::newRow("port and path") << "http://app.example.invalid:8080/mobile/"
                                       << "http://app.example.invalid:8080";
        QTest::newRow("no port http") << "http://app.example.invalid/"
                                      << "http://app.example.invalid:80";
        QTest::newRow("no port https") << "https://app.example.invalid/x"
                                       << "https://app.example.invalid:443";
        QTest::newRow("IPv6 host") << "http://[::1]:8080/mobile/"
                                   << "http://[::1]:8080";
        QTest::newRow("no base") << ""
                                 << "";
    }

    void webDavUrl()
    {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        ProfileConfig profile;
        profile.appServerBaseUrl = base;
        PhoneSettings::instance()->setDefaultProfileConfig(profile);
        // Must be registered before the call that warns. It also makes the warning mandatory,
        // since Qt Test fails a test whose expected message does not appear.
        if (base.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("getWebDavUrl")));
        QCOMPARE(PhoneSettings::instance()->getWebDavUrl(), expected);
    }

    // Readers on other threads always see one whole profile, never half of a replacement.
    void cachesAreReplacedWhole()
    {
        ProfileConfig a;
        a.profile_name = QStringLiteral("a");
        a.appServerBaseUrl = QStringLiteral("http://a.example.invalid/");
        ProfileConfig b;
        b.profile_name = QStringLiteral("b");
        b.appServerBaseUrl = QStringLiteral("http://b.example.invalid/");
        PhoneSettings *settings = PhoneSettings::instance();
        // The previous slot left a profile with no name or address, which the reader would count
        // as torn, so a matching one is stored before the thread starts.
        settings->setDefaultProfileConfig(a);

        // The reader sets a flag instead of using QVERIFY, since a failed check would merely
        // return from the lambda. The flag is tested after the thread has ended.
        std::atomic<bool> torn {false};
        QThread *reader = QThread::create([&] {
            for (int i = 0; i < 5000; ++i) {
                const ProfileConfig p = settings->getDefaultProfileConfig();
                if (!p.appServerBaseUrl.contains(p.profile_name + QLatin1Char('.')))
                    torn = true;
                AcccConfig acc = settings->getCachedAccConfig();
                if (acc.sip.userID != acc.im.userID)
                    torn = true;
            }
        });
        reader->start();
        for (int i = 0; i < 5000; ++i) {
            settings->setDefaultProfileConfig(i % 2 ? a : b);
            AcccConfig acc;
            // Both ids are given the same number in each round, so any difference seen by the
            // reader means a mix of two accounts.
            acc.sip.userID = acc.im.userID = QString::number(i);
            settings->setCachedAccConfig(acc);
        }
        QVERIFY(reader->wait(30000));
        delete reader;
        QVERIFY(!torn);
    }
};

FD_TEST_MAIN(TestPhoneSettingsProfiles)
#include "tst_phonesettings_profiles.moc"
