/*
 * Checks the key and value store of SoftPhoneManager, the addresses it derives, its feature
 * settings and its signals. Values go in through setValue() or s_setValue() and are compared both
 * as the store returns them and as they stand in the user file, because certain keys are
 * enciphered on disk. There is no reset between tests: they share one user file and run in the
 * order of declaration, so several rely on what an earlier one left behind. initTestCase()
 * supplies the install configuration with the cipher key and account name used throughout.
 */
#include "TestEnvironment.h"

#include "customized_version/customizedversion.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/softphonemanager.h"
#include "softphonemanager/userfilewriter.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {
// Guards the list below, since Qt may call a message handler from several threads at the same
// time.
QMutex s_logMutex;
QStringList s_log;

void captureMessages(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    QMutexLocker lock(&s_logMutex);
    s_log << msg;
}

QString userFilePath()
{
    return FileManager::getInstance()->getAppStandardPath();
}

// What the file on disk holds, read past the shared store.
QString rawValue(const QString &key)
{
    // Nothing is deciphered on this way, so an enciphered key comes back as its stored text.
    return QSettings(userFilePath(), QSettings::IniFormat).value(key).toString();
}
} // namespace

// The order of these slots matters: the first one needs a store that has not yet read the user
// file.
class TestSoftPhoneManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storedValuesOfEarlierVersions();
    void encipheredAndPlainKeys();
    void missingKeys();
    void anyFileNameWritesTheUserFile();
    void overLongSecretIsRefused();
    void emptySecret();
    void ownerOnlyPermissions();
    void valuesWrittenAside();
    void concurrentAccess();
    void secretsStayOutOfTheLog();
    void cookieUrl();
    void addressesReadWhileProfilesChange();
    void featureFile();
    void sessionSignals();

private:
    QTemporaryDir m_install;
};

void TestSoftPhoneManager::initTestCase()
{
    QVERIFY(m_install.isValid());
    CustomizedVersion::setInstallFolder(m_install.path());
    QSettings install(CustomizedVersion::installConfigPath(), QSettings::IniFormat);
    // The fixed cipher text in encipheredAndPlainKeys() holds for this key alone, so changing it
    // means computing that text again.
    install.setValue(QStringLiteral("VALUE_CIPHER_KEY"), QStringLiteral("AnotherKey123456"));
    // The space is deliberate: cookieUrl() expects it to be percent-encoded, and the log test
    // searches for both spellings.
    install.setValue(QStringLiteral("COOKIE_LN"), QStringLiteral("svc account"));
    install.sync();
}

// Runs first, before the store has read the user file.
void TestSoftPhoneManager::storedValuesOfEarlierVersions()
{
    QDir().mkpath(QFileInfo(userFilePath()).absolutePath());
    {
        // The block ends the QSettings object, which writes the file before the store reads it for
        // the first time.
        QSettings raw(userFilePath(), QSettings::IniFormat);
        raw.setValue(QStringLiteral("wexnoPWD"), QStringLiteral("plain-old"));
        raw.setValue(QStringLiteral("pwd"), QStringLiteral("Ab3_x9Kq2LmNpQrStUvW")); // older cipher format
    }
    QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("wexnoPWD")).toString(), QStringLiteral("plain-old"));
    // Reading is what converts the value: no setter has run, yet the plain text in the file has
    // been replaced by enciphered text with its leading mark. The second read then proves that the
    // new form can be deciphered.
    QVERIFY(rawValue(QStringLiteral("wexnoPWD")).startsWith(QLatin1String("!@#$%^")));
    QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("wexnoPWD")).toString(), QStringLiteral("plain-old"));
    // A value in the older cipher format cannot be read any more and counts as empty; its raw text
    // is not handed out as a password.
    QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("pwd")).toString(), QString());
}

// Whether a value is enciphered depends on its key, and the key is matched with its case: "phone"
// is enciphered while "Phone" is written as it is.
void TestSoftPhoneManager::encipheredAndPlainKeys()
{
    SoftPhoneManager *config = SoftPhoneManager::instance();
    config->setValue(QStringLiteral("any"), QStringLiteral("phone"), QStringLiteral("13800138000"));
    config->setValue(QStringLiteral("any"), QStringLiteral("wexno"), QStringLiteral("8001"));
    config->setValue(QStringLiteral("any"), QStringLiteral("wexnoPWD"), QStringLiteral("sip-secret"));
    config->setValue(QStringLiteral("any"), QStringLiteral("Phone"), QStringLiteral("13800138000"));

    // Enciphered under the key from installConfig.ini (frozen openssl vector for that key).
    QCOMPARE(rawValue(QStringLiteral("phone")), QStringLiteral("!@#$%^sYxRN3znJGdS12hUcbLaoA=="));
    QVERIFY(rawValue(QStringLiteral("wexno")).startsWith(QLatin1String("!@#$%^")));
    QVERIFY(rawValue(QStringLiteral("wexnoPWD")).startsWith(QLatin1String("!@#$%^")));
    QCOMPARE(rawValue(QStringLiteral("Phone")), QStringLiteral("13800138000"));
    // This getter returns the stored, still enciphered text, unlike value() for the same key.
    QCOMPARE(config->getStoredSipNo(), rawValue(QStringLiteral("wexno")));

    QCOMPARE(config->value(QString(), QStringLiteral("phone")).toString(), QStringLiteral("13800138000"));
    QCOMPARE(config->value(QString(), QStringLiteral("wexno")).toString(), QStringLiteral("8001"));
    QCOMPARE(config->value(QString(), QStringLiteral("wexnoPWD")).toString(), QStringLiteral("sip-secret"));
}

void TestSoftPhoneManager::missingKeys()
{
    SoftPhoneManager *config = SoftPhoneManager::instance();
    // An enciphered key without a readable value gives an empty string even when a default is
    // passed. An ordinary key gives the default, or an invalid QVariant if there is none.
    QCOMPARE(config->value(QStringLiteral("f"), QStringLiteral("pwd"), QStringLiteral("x")), QVariant(QString()));
    QCOMPARE(config->value(QStringLiteral("f"), QStringLiteral("nothing"), QStringLiteral("x")).toString(),
             QStringLiteral("x"));
    QVERIFY(!config->value(QStringLiteral("f"), QStringLiteral("nothing")).isValid());
}

// The file name argument does not choose the file. The working folder is moved to an empty one, so
// that a relative manager.ini would be noticed there.
void TestSoftPhoneManager::anyFileNameWritesTheUserFile()
{
    const QString cwd = QDir::currentPath();
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    SoftPhoneManager::instance()->setValue(QStringLiteral("manager.ini"), QStringLiteral("web_port"), 8060);
    // Restored before the checks, which may return early, and before the temporary folder is
    // deleted.
    QDir::setCurrent(cwd);
    QVERIFY(!QFile::exists(work.filePath(QStringLiteral("manager.ini"))));
    QCOMPARE(rawValue(QStringLiteral("web_port")), QStringLiteral("8060"));
}

void TestSoftPhoneManager::overLongSecretIsRefused()
{
    SoftPhoneManager::s_setValue(QStringLiteral("pwd"), QStringLiteral("kept"));
    // 65 bytes is one over the limit. The write is dropped as a whole, so the earlier value
    // survives and is not replaced by a shortened one.
    SoftPhoneManager::s_setValue(QStringLiteral("pwd"), QString(65, QLatin1Char('p')));
    QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("pwd")).toString(), QStringLiteral("kept"));
    // 64 bytes of UTF-8 still fit, 33 two-byte characters do not.
    SoftPhoneManager::s_setValue(QStringLiteral("pwd"), QString(64, QLatin1Char('p')));
    QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("pwd")).toString(), QString(64, QLatin1Char('p')));
    // U+00E4 takes two bytes in UTF-8, so 33 of them make 66 bytes. A limit counted in characters
    // would have let them through.
    SoftPhoneManager::s_setValue(QStringLiteral("pwd"), QString(33, QChar(0x00e4)));
    QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("pwd")).toString(), QString(64, QLatin1Char('p')));
}

void TestSoftPhoneManager::emptySecret()
{
    // Clears the 64 character value left by the test before. An empty secret is stored as empty
    // text, without the mark of an enciphered value.
    SoftPhoneManager::s_setValue(QStringLiteral("pwd"), QString());
    QCOMPARE(rawValue(QStringLiteral("pwd")), QString());
    QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("pwd")).toString(), QString());
}

void TestSoftPhoneManager::ownerOnlyPermissions()
{
    SoftPhoneManager::s_setValue(QStringLiteral("doNotDisturb"), true);
    // The mask covers all four permission groups of Qt: owner, user, group and other. A single bit
    // for group or other would therefore fail the comparison. The user bits appear beside the
    // owner bits because the test runs as the owner.
    QCOMPARE(QFile::permissions(userFilePath()) & 0x7777,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    const QString folder = QFileInfo(userFilePath()).absolutePath();
    // The folder needs the execute bit as well, since without it the owner could not reach the
    // files inside.
    QCOMPARE(QFile::permissions(folder) & 0x7777,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                 | QFileDevice::WriteUser | QFileDevice::ExeUser);
    QVERIFY(SoftPhoneManager::instance()->getDoNotDisturb());
}

namespace {
// The file's own text, read past every settings object of the process.
QByteArray fileText()
{
    QFile file(userFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// While the writer runs, a value set is read at once, by the store and by any other settings
// object on the file (other code reads it so), and reaches the file from the writer's thread,
// owner-only and whole; what is still unwritten when the writer goes is written then.
void TestSoftPhoneManager::valuesWrittenAside()
{
    SoftPhoneManager::s_setValue(QStringLiteral("asideBefore"), QStringLiteral("kept"));
    // Held by pointer so that the test can end the writer in the middle with reset().
    auto writer = std::make_unique<UserFileWriter>();
    SoftPhoneManager::s_setValue(QStringLiteral("asideFirst"), QStringLiteral("one"));
    SoftPhoneManager::s_setValue(QStringLiteral("pwd"), QStringLiteral("aside-secret"));
    QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("asideFirst")).toString(), QStringLiteral("one"));
    QCOMPARE(SoftPhoneManager::s_value(QStringLiteral("pwd")).toString(), QStringLiteral("aside-secret"));
    // Written by the writer: nothing else here writes the file.
    QTRY_VERIFY(fileText().contains("asideFirst=one"));
    SoftPhoneManager::s_setValue(QStringLiteral("asideFirst"), QStringLiteral("one again"));
    // A separate QSettings object must see the new value immediately, whether or not the writer
    // has already reached the file.
    QCOMPARE(QSettings(userFilePath(), QSettings::IniFormat).value(QStringLiteral("asideFirst")).toString(),
             QStringLiteral("one again"));
    QVERIFY(!fileText().contains("aside-secret"));
    QCOMPARE(QFile::permissions(userFilePath()) & 0x7777,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    // Values set earlier are all still there.
    QVERIFY(fileText().contains("asideBefore=kept"));

    SoftPhoneManager::s_setValue(QStringLiteral("asideLast"), QStringLiteral("two"));
    // No waiting here: the destructor must have written the last value by the time it returns.
    writer.reset();
    QVERIFY(fileText().contains("asideLast=two"));
    // The side file used while saving must not be left next to the user file.
    QVERIFY(!QFile::exists(userFilePath() + QStringLiteral(".saving")));
    // Without a writer the value is in the file when the call returns.
    SoftPhoneManager::s_setValue(QStringLiteral("asideFirst"), QStringLiteral("three"));
    QVERIFY(fileText().contains("asideFirst=three"));
}

// Four threads each write 50 keys of their own, which gives 200 values that must all survive,
// while they also compete for the single enciphered key wexno.
void TestSoftPhoneManager::concurrentAccess()
{
    const int threads = 4;
    const int rounds = 50;
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is copied because the loop variable changes and ends while the workers
        // are still running.
        workers << QThread::create([t] {
            for (int i = 0; i < rounds; ++i) {
                const QString key = QStringLiteral("thread%1/key%2").arg(t).arg(i);
                SoftPhoneManager::s_setValue(key, i);
                SoftPhoneManager::s_setValue(QStringLiteral("wexno"), QStringLiteral("80%1").arg(t));
                SoftPhoneManager::s_value(QStringLiteral("wexno"));
                SoftPhoneManager::s_value(key);
            }
        });
        workers.last()->start();
    }
    for (QThread *w : workers) {
        // A deadlock shows up as a failed wait after 60 seconds instead of a test that never ends.
        QVERIFY(w->wait(60000));
        delete w;
    }
    const QSettings raw(userFilePath(), QSettings::IniFormat);
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < rounds; ++i)
            QCOMPARE(raw.value(QStringLiteral("thread%1/key%2").arg(t).arg(i)).toInt(), i);
    }
    // Any of 800 to 803 may have been written last, so only the common beginning is certain. A
    // mixed or damaged cipher text would not decipher to it.
    QVERIFY(SoftPhoneManager::s_value(QStringLiteral("wexno")).toString().startsWith(QLatin1String("80")));
}

// Sets a recognisable text under each sensitive key while all messages are captured, then searches
// the captured log for them.
void TestSoftPhoneManager::secretsStayOutOfTheLog()
{
    const QStringList secrets
        = {QStringLiteral("TopSecret-pwd"), QStringLiteral("TopSecret-wexno"), QStringLiteral("TopSecret-sip"),
           QStringLiteral("TopSecret-CA"),  QStringLiteral("TopSecret-ssl"),   QStringLiteral("TopSecret-data")};
    s_log.clear();
    QtMessageHandler previous = qInstallMessageHandler(captureMessages);
    SoftPhoneManager::s_setValue(QStringLiteral("pwd"), secrets[0]);
    SoftPhoneManager::s_setValue(QStringLiteral("wexno"), secrets[1]);
    SoftPhoneManager::s_setValue(QStringLiteral("wexnoPWD"), secrets[2]);
    SoftPhoneManager::s_setValue(QStringLiteral("CA"), secrets[3]);
    SoftPhoneManager::s_setValue(QStringLiteral("tempSSL"), secrets[4]);
    SoftPhoneManager::s_setValue(QStringLiteral("PersonalData"), secrets[5]);
    // The feature file's log line carries the service account's cookie URL.
    SoftPhoneManager fresh;
    // The usual handler returns before the checks, so that their own output is neither swallowed
    // nor added to the captured log.
    qInstallMessageHandler(previous);

    const QString log = s_log.join(QLatin1Char('\n'));
    // These two lines must be present, otherwise the log would pass the searches below simply by
    // being empty.
    QVERIFY(log.contains(QLatin1String("Set value for key:")));
    QVERIFY(log.contains(QLatin1String("configJson:")));
    for (const QString &secret : secrets)
        QVERIFY2(!log.contains(secret), qPrintable(secret));
    QVERIFY(!log.contains(QLatin1String(SoftPhoneManager::kBuiltInCookiePw)));
    // The account name must be missing both as plain text and in the percent-encoded form it has
    // inside the URL.
    QVERIFY(!log.contains(QLatin1String("svc account")) && !log.contains(QLatin1String("svc%20account")));
}

void TestSoftPhoneManager::cookieUrl()
{
    SoftPhoneManager *config = SoftPhoneManager::instance();
    const QString expected = QStringLiteral("http://app.example:8080/safeport/login.do?ln=svc%20account&pw=")
        + QLatin1String(SoftPhoneManager::kBuiltInCookiePw);
    // Set once with and once without the slash at the end; both must lead to the same URL with
    // exactly one slash before the path.
    config->setDefaultAddress(QStringLiteral("http://app.example:8080/"));
    QCOMPARE(config->getCookieUrl(), expected);
    config->setDefaultAddress(QStringLiteral("http://app.example:8080"));
    QCOMPARE(config->getCookieUrl(), expected);
    QCOMPARE(config->getSearchFriend(), QStringLiteral("http://app.example:8080mobile/friend.do"));
}

// Profile changes on the main thread while the contact look-ups and the IM adapter read the server
// addresses on their threads: every read is one whole address of one profile.
void TestSoftPhoneManager::addressesReadWhileProfilesChange()
{
    SoftPhoneManager *config = SoftPhoneManager::instance();
    const QStringList profiles {QStringLiteral("http://one.example/"), QStringLiteral("http://two.example:8080/")};
    std::atomic<bool> changing {true};
    std::atomic<int> torn {0};
    std::atomic<int> reads {0};
    // Set before the readers start, so that no read can meet an address from an earlier test and
    // be counted as torn.
    config->setDefaultAddress(profiles.at(0));
    std::vector<std::thread> readers;
    const std::vector<std::function<QString()>> paths {[config] { return config->getCookieUrl(); },
                                                       [config] { return config->getGetSip(); },
                                                       [config] { return config->getDefaultAddress(); }};
    for (const auto &read : paths)
        readers.emplace_back([&, read] {
            while (changing) {
                // Results are only counted here and judged on the main thread, since a QtTest
                // check in a reader would return from the reader alone.
                const QString value = read();
                if (!value.startsWith(profiles.at(0)) && !value.startsWith(profiles.at(1).chopped(1)))
                    ++torn;
                ++reads;
            }
        });
    // Runs for at least 2000 changes and goes on until 300 reads have happened, so slow-starting
    // readers still overlap with the changes.
    for (int i = 0; i < 2000 || reads.load() < 300; ++i)
        config->setDefaultAddress(profiles.at(i % 2));
    changing = false;
    // All readers are joined before the comparison, which may return early; destroying a thread
    // that is still joinable would end the process.
    for (std::thread &reader : readers)
        reader.join();
    QCOMPARE(torn.load(), 0);
}

void TestSoftPhoneManager::featureFile()
{
    SoftPhoneManager *config = SoftPhoneManager::instance();
    const QJsonObject json = config->loadGolbalConfig();
    // The default of -1 tells a missing entry from a stored 0.
    QCOMPARE(json.value(QStringLiteral("SIP_DIRECT")).toInt(-1), 0);
    QCOMPARE(config->getAppName(), QStringLiteral("Talvio"));
    QCOMPARE(config->getDTMFMode(), 1);
    QVERIFY(config->withMeeting() && config->withPtt() && config->showGuidPage() && config->callRecordBindMsg());
    QVERIFY(!config->noLogInPage() && !config->isTvBox() && !config->isWeskVersion());
    const QString base = PhoneSettings::instance()->getDefaultProfileConfig().appServerBaseUrl;
    // With an empty base the next comparison could pass on a bare relative path.
    QVERIFY(!base.isEmpty());
    QCOMPARE(config->getUpdateUrl(), base + QStringLiteral("download/apks/talvio/updates_std.json"));
}

void TestSoftPhoneManager::sessionSignals()
{
    // An object of its own keeps the signal counts independent of the shared instance.
    SoftPhoneManager config;
    QSignalSpy status(&config, &SoftPhoneManager::loginStatuChanged);
    QSignalSpy error(&config, &SoftPhoneManager::lastErrorChanged);
    QSignalSpy address(&config, &SoftPhoneManager::defaultAddressChanged);
    config.setLoginStatu(SoftPhoneManager::LoginOut);
    config.setLoginStatu(SoftPhoneManager::LoginOut);
    // The login state is announced on every call, even when it is unchanged, whereas the last
    // error below is announced only when the text differs.
    QCOMPARE(status.count(), 2);
    config.setLastError(QStringLiteral("e"));
    config.setLastError(QStringLiteral("e"));
    QCOMPARE(error.count(), 1);
    config.setDefaultAddress(config.getDefaultAddress());
    // Setting the address to its present value still emits the signal once.
    QCOMPARE(address.count(), 1);
    QCOMPARE(config.getLoginStatuText(SoftPhoneManager::LoginSuccessStatu), QStringLiteral("LoginSuccessStatu"));
    config.setPhone(QStringLiteral("13800138000"));
    // The phone is also published in a global variable, even when it is set on an object other
    // than the shared one.
    QCOMPARE(softPhone_Login_Phone, QStringLiteral("13800138000"));
}

FD_TEST_MAIN(TestSoftPhoneManager)
#include "tst_softphonemanager.moc"
