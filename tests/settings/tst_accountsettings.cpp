/*
 * Drives the one AccountSettings object against the profile database and checks the results with
 * plain SQL on the connection named CONFIG_DB. The install folder is set before the first
 * instance() call, and the tests then share that object and its database. Qt Test runs them in the
 * order they are declared, which matters here: profileOperations moves the default to profile 5
 * and deletes that row, so the test that expects the servers of profile 2 stands before it.
 */
#include "TestEnvironment.h"

#include "customized_version/customizedversion.h"
#include "settings/AccountSettings.h"

#include <QFile>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The older settings object, alone in its process: it shares the profile database connection's name
// with PhoneSettings.
class TestAccountSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;
    AccountSettings *m_settings = nullptr;

    QString accountFile() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/config.data");
    }
    // Looks up an existing connection by name and opens none. A failed statement and an empty
    // result both come back as an invalid QVariant.
    QVariant cell(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("CONFIG_DB")));
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }
    void writeAccountFile(const QByteArray &content)
    {
        QFile file(accountFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray accountFileContent()
    {
        QFile file(accountFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_install.isValid());
        CustomizedVersion::setInstallFolder(m_install.path());
        m_settings = AccountSettings::instance();
        QCOMPARE(m_settings->getDefaultProfileConfig().id, 2);
    }

    void serversWithoutTransport()
    {
        AcccConfig account;
        // Set to TLS beforehand to show that the call fills in the server address but leaves the
        // caller's transport standing.
        account.sip.transport = TLS;
        m_settings->getDefaultServerSettings(account);
        QCOMPARE(account.sip.serverAddr, QStringLiteral("sip.p2.example.invalid"));
        QCOMPARE(int(account.sip.transport), int(TLS));
    }

    void profileOperations()
    {
        writeAccountFile("the account record");
        m_settings->reloadProfileList();
        const int rows = m_settings->getProfileModel()->rowCount();
        m_settings->addNewProfile();
        QCOMPARE(m_settings->getProfileModel()->rowCount(), rows + 1);

        // A pair of columns joined by a colon takes a value joined the same way: im.test goes to
        // im_server and 5223 to im_server_port. The query joins them again, so one comparison
        // covers both.
        m_settings->saveCurrentEditingData(5, QStringLiteral("im_server:im_server_port"),
                                           QStringLiteral("im.test:5223"), true);
        QCOMPARE(cell(QStringLiteral("select im_server || ':' || im_server_port from configprofile where id=5")),
                 QVariant(QStringLiteral("im.test:5223")));
        QCOMPARE(m_settings->getCurrentEditingModel()->get(0, QStringLiteral("im_server")).toString(),
                 QStringLiteral("im.test"));
        // The field is a column name, so text that ends the expression and comments out the rest
        // must not reach the statement.
        m_settings->saveCurrentEditingData(5, QStringLiteral("profile_name' --"), QStringLiteral("x"), true);
        QCOMPARE(cell(QStringLiteral("select count(*) from configprofile where profile_name='x'")).toInt(), 0);

        m_settings->setProfileDefault(5);
        QCOMPARE(cell(QStringLiteral("select id from configprofile where isDefault=1")).toInt(), 5);
        m_settings->deleteProfile(5);
        QCOMPARE(cell(QStringLiteral("select count(*) from configprofile where id=5")).toInt(), 0);
        // The account file is not this object's to reset.
        QCOMPARE(accountFileContent(), QByteArray("the account record"));
    }

    // Neither reads nor writes a record; the file keeps what PhoneSettings wrote there.
    void accountFileIsLeftAlone()
    {
        writeAccountFile("the account record");
        AcccConfig account;
        m_settings->saveAccConfileToFile(account);
        QCOMPARE(accountFileContent(), QByteArray("the account record"));
        // Loading succeeds while the file exists, although its text is no account record, and
        // hands out the cached account. Without the file it returns false.
        QVERIFY(m_settings->loadAccConfileFromFile(account));
        QCOMPARE(m_settings->getCachedAccConfig().sip.serverAddr, account.sip.serverAddr);
        QVERIFY(QFile::remove(accountFile()));
        QVERIFY(!m_settings->loadAccConfileFromFile(account));
    }
};

FD_TEST_MAIN(TestAccountSettings)
#include "tst_accountsettings.moc"
