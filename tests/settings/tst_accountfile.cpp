#include "CipherOracle.h"
#include "KamailioRegistrar.h"
#include "LogCapture.h"
#include "ProfileTestSupport.h"
#include "QueuedSignalSpy.h"
#include "TestEnvironment.h"
#include <voicewire/LibConfig.h>

#include "korvanephoneimpl/korvanephonesdk.h"
#include "korvanephoneimpl/softphonesdkfactory.h"
#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"
#include "phoneqapplication.h"
#include "settings/PhoneSettings.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>

namespace {
constexpr int kWaitMs = 20000;

QString accountFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/config.data");
}

QByteArray fileBytes()
{
    QFile file(accountFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QByteArray &bytes)
{
    QFile file(accountFile());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The file holds the SIP password: nobody but its owner reads it.
bool ownerOnly()
{
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    const QFile::Permissions p = QFile::permissions(accountFile());
    return (p & others) == 0 && (p & QFile::ReadOwner) && (p & QFile::WriteOwner);
}

// The key as another reader derives it: a polynomial hash (factor 31) of the device id's UTF-16
// code units, where units above 255 count as 0.
quint64 keyOf(const QString &deviceId)
{
    quint64 h = 0;
    for (const QChar c : deviceId)
        h = h * 31 + (c.unicode() < 256 ? c.unicode() : 0);
    return h;
}

quint64 deviceKey()
{
    return keyOf(OSFactory::get_OS_Instance()->getDeviceID());
}

// The stored image written out by hand: big-endian 32-bit numbers, one-byte flags, and texts as a
// byte count followed by UTF-16 big-endian units (0xFFFFFFFF for a null text).
struct Image
{
    QByteArray bytes;

    Image &i32(quint32 v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((v >> shift) & 0xff));
        return *this;
    }
    Image &flag(bool v)
    {
        bytes.append(char(v ? 1 : 0));
        return *this;
    }
    Image &text(const QString &s)
    {
        if (s.isNull())
            return i32(0xffffffffu);
        i32(quint32(s.size() * 2));
        for (const QChar c : s)
            bytes.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
        return *this;
    }
    Image &server(const ServerConfigure &s)
    {
        return text(s.domain)
            .flag(s.authWithDomain)
            .text(s.idUri)
            .i32(quint32(s.port))
            .text(s.serverAddr)
            .flag(s.useIMS3GPP)
            .text(s.userID)
            .text(s.userPWD)
            .i32(quint32(s.transport));
    }
    static QByteArray of(const AcccConfig &a)
    {
        Image image;
        image.i32(quint32(a.regOption)).text(a.cellPhone).server(a.im).server(a.sip);
        return image.bytes;
    }
};

// Which file the path names: a replaced file is a new one, a file left alone keeps its number.
ino_t fileNumber()
{
    struct stat status = {};
    return ::stat(QFile::encodeName(accountFile()).constData(), &status) == 0 ? status.st_ino : 0;
}

// The saves logged so far, none with the device id in the clear (it seeds the key).
int saveLinesWithoutDeviceId()
{
    const QString id = OSFactory::get_OS_Instance()->getDeviceID();
    std::lock_guard<std::mutex> lock(logcapture::mutex());
    int saves = 0;
    for (const QString &line : logcapture::lines()) {
        if (!line.contains(QLatin1String("saveAccConfileToFile")))
            continue;
        if (id.isEmpty() || line.contains(id))
            return -1;
        ++saves;
    }
    return saves;
}

// A signed-in account on servers that no profile holds.
AcccConfig signedIn()
{
    AcccConfig a;
    a.regOption = AcccConfig::REG_WITH_IM;
    a.cellPhone = QStringLiteral("+4917012345");
    a.sip.serverAddr = QStringLiteral("sip.old.invalid");
    a.sip.port = 5099;
    a.sip.userID = QStringLiteral("1001");
    a.sip.userPWD = QStringLiteral("pw-\u00e9\u4e2d");
    a.sip.domain = QStringLiteral("old.invalid");
    a.sip.idUri = QStringLiteral("sip:1001@old.invalid");
    a.sip.transport = TLS;
    a.sip.extraHeads = QStringLiteral("X-Token:abc");
    a.im.serverAddr = QStringLiteral("im.old.invalid");
    a.im.port = 5299;
    a.im.userID = QStringLiteral("1001");
    a.im.userPWD = QStringLiteral("im-pw");
    a.im.domain = QStringLiteral("im-domain.invalid");
    a.im.useIMS3GPP = true;
    a.im.transport = TCP;
    a.im.extraHeads = QStringLiteral("X-Other:1");
    return a;
}
} // namespace

class TestAccountFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;
    PhoneSettings *m_settings = nullptr;
    AcccConfig m_before;

    // What a load must give for a record that was saved: its own credentials and options, the
    // default profile's servers.
    void compareLoaded(const AcccConfig &loaded, const AcccConfig &saved)
    {
        const ProfileConfig profile = m_settings->getDefaultProfileConfig();
        QCOMPARE(int(loaded.regOption), int(saved.regOption));
        QCOMPARE(loaded.cellPhone, saved.cellPhone);
        QCOMPARE(loaded.sip.userID, saved.sip.userID);
        QCOMPARE(loaded.sip.userPWD, saved.sip.userPWD);
        QCOMPARE(loaded.sip.idUri, saved.sip.idUri);
        QCOMPARE(loaded.im.userID, saved.im.userID);
        QCOMPARE(loaded.im.userPWD, saved.im.userPWD);
        QCOMPARE(loaded.im.useIMS3GPP, saved.im.useIMS3GPP);
        QCOMPARE(int(loaded.im.transport), int(saved.im.transport));
        QCOMPARE(loaded.sip.serverAddr, profile.sipServer.serverAddr);
        QCOMPARE(loaded.sip.port, profile.sipServer.port);
        QCOMPARE(loaded.sip.domain, profile.sipServer.domain);
        QCOMPARE(int(loaded.sip.transport), int(profile.sipServer.transport));
        QCOMPARE(loaded.im.serverAddr, profile.imServer.serverAddr);
        QCOMPARE(loaded.im.port, profile.imServer.port);
        QCOMPARE(loaded.im.domain, profile.imServer.domain);
        QVERIFY(loaded.sip.extraHeads.isEmpty() && loaded.im.extraHeads.isEmpty());
    }

private slots:
    void initTestCase();
    void imageMatchesTheStoredFormat();
    void saveAndLoadKeepTheCredentials();
    void unreadableFileLoadsFalse_data();
    void unreadableFileLoadsFalse();
    void profileChangesDropTheCredentials();
    void reloadRewritesOnlyAChangedFile_data();
    void reloadRewritesOnlyAChangedFile();
    void loadFromAWorkerThread();
    void registrationSavesTheCredentials();
};

// A file of an earlier run, written by another reader under this device's key: the start rewrites
// it with the credentials kept and the servers of the default profile.
void TestAccountFile::initTestCase()
{
    logcapture::install();
    QVERIFY(m_install.isValid());
    CustomizedVersion::setInstallFolder(m_install.path());
    QVERIFY(QDir().mkpath(QFileInfo(accountFile()).path()));
    m_before = signedIn();
    QVERIFY(writeFile(CipherOracle::encrypt(deviceKey(), Image::of(m_before), 0x5a, true)));

    m_settings = PhoneSettings::instance();
    m_settings->init();

    const QByteArray plain = CipherOracle::decrypt(deviceKey(), fileBytes());
    QVERIFY(!plain.isNull());
    AcccConfig expected = m_before;
    m_settings->getDefaultServerSettings(expected);
    QCOMPARE(plain, Image::of(expected));
    QVERIFY(ownerOnly());
    compareLoaded(m_settings->getCachedAccConfig(), m_before);
    QCOMPARE(saveLinesWithoutDeviceId(), 1);
}

void TestAccountFile::imageMatchesTheStoredFormat()
{
    AcccConfig account = signedIn();
    account.cellPhone = QString(); // null: written as 0xFFFFFFFF
    account.im.idUri = QStringLiteral(""); // empty, not null: a count of 0
    m_settings->saveAccConfileToFile(account);

    const QByteArray plain = CipherOracle::decrypt(deviceKey(), fileBytes());
    QCOMPARE(plain, Image::of(account));
    // After the option and the null text, the IM entry starts with its domain.
    QCOMPARE(plain.mid(4, 4), QByteArray("\xff\xff\xff\xff"));
    QCOMPARE(plain.mid(8, 4 + 2 * account.im.domain.size()), Image().text(account.im.domain).bytes);
    QVERIFY(ownerOnly());
}

void TestAccountFile::saveAndLoadKeepTheCredentials()
{
    AcccConfig account = signedIn();
    account.cellPhone = QString();
    m_settings->saveAccConfileToFile(account);

    AcccConfig loaded;
    loaded.cellPhone = QStringLiteral("stale");
    QVERIFY(m_settings->loadAccConfileFromFile(loaded));
    compareLoaded(loaded, account);
    QVERIFY(loaded.cellPhone.isNull());
    compareLoaded(m_settings->getCachedAccConfig(), account);

    // Cleared, the file is gone for the next load, from QML as from a profile edit.
    QVERIFY(QMetaObject::invokeMethod(m_settings, "resetAccConfileToFile"));
    QVERIFY(!QFile::exists(accountFile()));
    QVERIFY(!m_settings->loadAccConfileFromFile(loaded));

    m_settings->saveAccConfileToFile(account);
    const int id = m_settings->getDefaultProfileConfig().id;
    m_settings->saveCurrentEditingData(id, QStringLiteral("profile_name"), QStringLiteral("Edited"), true);
    QVERIFY(!QFile::exists(accountFile()));
}

void TestAccountFile::unreadableFileLoadsFalse_data()
{
    const QByteArray image = Image::of(signedIn());
    const QByteArray good = CipherOracle::encrypt(deviceKey(), image, 0x11, false);
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("another device's key")
        << CipherOracle::encrypt(keyOf(QStringLiteral("1234567890")), image, 0x11, false);
    QTest::newRow("two bytes") << good.left(2);
    QTest::newRow("cipher cut in the middle") << good.left(good.size() / 2);
    QTest::newRow("image cut in the middle") << CipherOracle::encrypt(deviceKey(), image.left(image.size() / 2), 0x11, true);
}

void TestAccountFile::unreadableFileLoadsFalse()
{
    QFETCH(QByteArray, content);
    AcccConfig cached = signedIn();
    cached.sip.userID = QStringLiteral("cached");
    m_settings->setCachedAccConfig(cached);
    QVERIFY(writeFile(content));

    AcccConfig account;
    account.sip.userPWD = QStringLiteral("untouched");
    QVERIFY(!m_settings->loadAccConfileFromFile(account));
    QCOMPARE(account.sip.userPWD, QStringLiteral("untouched"));
    QVERIFY(account.sip.serverAddr.isEmpty());
    QCOMPARE(m_settings->getCachedAccConfig().sip.userID, QStringLiteral("cached"));
    QCOMPARE(fileBytes(), content);
}

// A profile change writes the default servers and no credentials.
void TestAccountFile::profileChangesDropTheCredentials()
{
    AcccConfig account = signedIn();
    m_settings->saveAccConfileToFile(account);
    m_settings->reloadProfileList();

    AcccConfig loaded;
    QVERIFY(m_settings->loadAccConfileFromFile(loaded));
    QVERIFY(loaded.sip.userID.isEmpty() && loaded.sip.userPWD.isEmpty());
    const QByteArray plain = CipherOracle::decrypt(deviceKey(), fileBytes());
    QVERIFY(!plain.isNull());
    QCOMPARE(plain, Image::of(m_settings->getCachedAccConfig()));
    QCOMPARE(m_settings->getCachedAccConfig().sip.serverAddr, m_settings->getDefaultProfileConfig().sipServer.serverAddr);
}

void TestAccountFile::reloadRewritesOnlyAChangedFile_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("the same record") << "same" << false;
    QTest::newRow("credentials") << "credentials" << true;
    QTest::newRow("the same record under another device's key") << "other key" << true;
    QTest::newRow("the same record readable by others") << "readable" << true;
    QTest::newRow("no file") << "none" << true;
}

// Every reload (a listing of the profiles among them) leaves the default servers and no
// credentials in the file; a file that holds just that already is not written again.
void TestAccountFile::reloadRewritesOnlyAChangedFile()
{
    QFETCH(QString, before);
    QFETCH(bool, rewritten);
    m_settings->reloadProfileList();
    const QByteArray image = Image::of(m_settings->getCachedAccConfig());
    if (before == QLatin1String("credentials")) {
        AcccConfig account = signedIn();
        m_settings->saveAccConfileToFile(account);
    } else if (before == QLatin1String("other key")) {
        QVERIFY(writeFile(CipherOracle::encrypt(keyOf(QStringLiteral("1234567890")), image, 0x11, false)));
    } else if (before == QLatin1String("readable")) {
        QVERIFY(QFile::setPermissions(accountFile(), QFile::permissions(accountFile()) | QFile::ReadOther));
    } else if (before == QLatin1String("none")) {
        m_settings->resetAccConfileToFile();
    }
    const ino_t number = fileNumber();

    m_settings->reloadProfileList();
    QCOMPARE(CipherOracle::decrypt(deviceKey(), fileBytes()), image);
    QVERIFY(ownerOnly());
    QCOMPARE(fileNumber() != number, rewritten);
}

// The push-to-talk service loads on its own thread: the overlay of the default servers is fetched
// from the main thread, which goes on running its loop meanwhile.
void TestAccountFile::loadFromAWorkerThread()
{
    AcccConfig account = signedIn();
    m_settings->saveAccConfileToFile(account);
    AcccConfig loaded;
    bool ok = false;
    std::atomic<bool> done {false};
    // A plain thread, joined: the sanitizers see the hand-over of its result.
    std::thread worker([&] {
        ok = m_settings->loadAccConfileFromFile(loaded);
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
    worker.join();
    QVERIFY(ok);
    compareLoaded(loaded, account);
}

// Signing in at a real registrar leaves the credentials that registered in the file.
void TestAccountFile::registrationSavesTheCredentials()
{
    KamailioRegistrar registrar(QStringLiteral("pw-24"));
    QVERIFY(registrar.start());
    QVERIFY(profiletest::keepSipAdapterOnLoopback(m_install.path()));
    LibConfig().setValue("Media.useFiles", true);
    QVERIFY(profiletest::setDefaultProfile(profiletest::registrarProfile(registrar)));
    m_settings->reloadProfileList();
    m_settings->resetAccConfileToFile();

    AbstractSoftphoneSDK *sdk = SoftPhoneSDKFactory::getSoftphoneSDKInstace();
    // Emitted on the SIP stack's thread.
    QueuedSignalSpy status(sdk, &AbstractSoftphoneSDK::registerSipStatus);
    profiletest::registerAdapterAt(registrar);
    QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), kWaitMs);
    QCOMPARE(status.first().value(0).toBool(), true);

    AcccConfig loaded;
    QTRY_VERIFY_WITH_TIMEOUT(m_settings->loadAccConfileFromFile(loaded), kWaitMs);
    QCOMPARE(loaded.sip.userID, QStringLiteral("1001"));
    QCOMPARE(loaded.sip.userPWD, registrar.password());
    QCOMPARE(loaded.sip.serverAddr, registrar.host());
    QVERIFY(saveLinesWithoutDeviceId() > 1);

    // The SIP thread releases the library and ends, as at application exit.
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    registrar.stop();
}

FD_TEST_MAIN_WITH_APP(PhoneQApplication, TestAccountFile)
#include "tst_accountfile.moc"
