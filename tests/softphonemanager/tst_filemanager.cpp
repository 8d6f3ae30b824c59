/*
 * Checks how FileManager builds the per-user folders, words file sizes, applies the size limit,
 * converts image paths and saves a picture. The tests put a phone and domain into SoftPhoneManager
 * and then ask the shared FileManager for paths, so both singletons carry state from one test to
 * the next. initTestCase() prepares the default server profile once, and init() clears the phone,
 * domain and limit before each test and each data row, so a test sets only the values it depends
 * on.
 */
#include "RecordingOSProduct.h"
#include "TestEnvironment.h"

#include "common/filedialogs.h"
#include "settings/PhoneSettings.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/softphonemanager.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

class TestFileManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void userFolders_data();
    void userFolders();
    void unsafeComponentsAreRefused_data();
    void unsafeComponentsAreRefused();
    void dataLocationWithSpace();
    void fileSizeText_data();
    void fileSizeText();
    void sizeLimit_data();
    void sizeLimit();
    void imageUrls();
    void pageObjectsLeaveTheSharedOneAlone();
    void savedPictureIsAnnounced();

private:
    // Asked afresh on each call, so expected paths follow the environment of that moment instead
    // of being fixed in the tests.
    static QString data() { return QStandardPaths::writableLocation(QStandardPaths::DataLocation); }
    // Scratch folder shared by the tests and removed with the test object. The tests use different
    // file names in it, so they do not disturb one another.
    QTemporaryDir m_files;
};

// The user levels below are those of a default server profile without push server and domain.
void TestFileManager::initTestCase()
{
    // The later tests use the shared managers, so the recording product is put in place before any
    // of them is touched.
    QVERIFY(RecordingOSProduct::install());
    PhoneSettings::instance();
    {
        // The inner block ends the life of the query and the database handle before
        // removeDatabase(). Qt requires that no object still uses a connection when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
        db.setDatabaseName(data() + QStringLiteral("/config.sqlite"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("update configprofile set push_server='', sip_domain='' where isDefault=1")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));
    // The configuration is read after the update, so that it picks up the blanked profile fields.
    // The live address check that follows confirms this, because an update that matches no row
    // would also return true from exec().
    SoftPhoneManager::instance()->initConfigFile();
    QVERIFY(SoftPhoneManager::instance()->getLiveAddress().isEmpty());
}

// QtTest calls this before every test function and again before every data row. An invalid
// QVariant for maxFileSize stands for no limit, as the "no limit, empty file" row of
// sizeLimit_data() shows.
void TestFileManager::init()
{
    SoftPhoneManager::instance()->setPhone(QString());
    SoftPhoneManager::s_setValue(QStringLiteral("domain"), QString());
    SoftPhoneManager::s_setValue(QStringLiteral("maxFileSize"), QVariant());
}

void TestFileManager::userFolders_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("expected"); // the user levels below the data location
    QTest::newRow("phone and domain") << "8001"
                                      << "corp.example"
                                      << ""
                                      << "/corp.example/8001";
    QTest::newRow("no domain: the level is left out") << "8001"
                                                      << ""
                                                      << ""
                                                      << "/8001";
    QTest::newRow("with suffix") << "8001"
                                 << "corp"
                                 << "smsFile/images/"
                                 << "/corp/8001";
    // With both levels empty, the user path is the data location itself and the call still
    // succeeds.
    QTest::newRow("nothing signed in") << ""
                                       << ""
                                       << ""
                                       << "";
}

// Each row is checked against two trees: the user path directly below the data location, and the
// shared path, which has one more level in front. For phone 8001 and domain corp.example the user
// levels are /corp.example/8001 in both.
void TestFileManager::userFolders()
{
    QFETCH(QString, phone);
    QFETCH(QString, domain);
    QFETCH(QString, suffix);
    QFETCH(QString, expected);
    SoftPhoneManager::instance()->setPhone(phone);
    SoftPhoneManager::s_setValue(QStringLiteral("domain"), domain);
    FileManager *files = FileManager::getInstance();

    QString path;
    QVERIFY(files->getUserPath(path, suffix));
    // A suffix is joined with one slash and keeps its own ending, so "smsFile/images/" gives
    // /corp/8001/smsFile/images/. An empty suffix leaves no slash at the end of the path.
    QCOMPARE(path, data() + expected + (suffix.isEmpty() ? QString() : QLatin1Char('/') + suffix));
    // getUserPath() also creates the folder, so callers can write there straight away.
    QVERIFY(QDir(path).exists());
    if (suffix.isEmpty())
        QCOMPARE(files->getUserStandardPath(), path);

    QString shared;
    QVERIFY(files->getUserSharedPath(shared, QStringLiteral("ReceiveFile/")));
    QCOMPARE(shared, data() + QStringLiteral("/Talvio") + expected + QStringLiteral("/ReceiveFile/"));
    // This path has no user level: it is the same in every row, whoever is signed in.
    QCOMPARE(files->getAppStandardPath(), data() + QStringLiteral("/userFile"));
}

// Each row has at least one component that would change the folder structure: a separator of
// either kind, a single or double dot as the whole name, or an embedded NUL.
void TestFileManager::unsafeComponentsAreRefused_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("domain");
    QTest::newRow("phone with slash") << "../../etc"
                                      << "corp";
    QTest::newRow("phone dot-dot") << ".."
                                   << "corp";
    QTest::newRow("domain dot-dot") << "8001"
                                    << "..";
    QTest::newRow("domain dot") << "8001"
                                << ".";
    QTest::newRow("domain with slash") << "8001"
                                       << "a/b";
    QTest::newRow("domain with backslash") << "8001"
                                           << "a\\b";
    // The text is put together from pieces because a NUL inside a plain C string literal would end
    // the conversion there, leaving just "80", which is a harmless name.
    QTest::newRow("phone with NUL") << QStringLiteral("80") + QChar(0) + QStringLiteral("01") << "corp";
}

// A refused component must not leave a usable path behind: the functions with an output argument
// return false and clear it, and those returning a path return an empty string.
void TestFileManager::unsafeComponentsAreRefused()
{
    QFETCH(QString, phone);
    QFETCH(QString, domain);
    SoftPhoneManager::instance()->setPhone(phone);
    SoftPhoneManager::s_setValue(QStringLiteral("domain"), domain);
    FileManager *files = FileManager::getInstance();
    // Filled beforehand so that the comparison below proves the failing call empties the argument
    // and does not merely leave it alone.
    QString path = QStringLiteral("unchanged");
    QVERIFY(!files->getUserPath(path, QStringLiteral("smsFile")));
    QCOMPARE(path, QString());
    QVERIFY(!files->getUserSharedPath(path));
    QCOMPARE(path, QString());
    QCOMPARE(files->getUserStandardPath(), QString());
    QCOMPARE(files->getOwnTempHeadImagePath(), QString());
    // Without a user folder there is no own picture to find, so the built-in one for the given sex
    // is returned.
    QCOMPARE(files->getOwnHeadImagePath(true, QStringLiteral("G")), QStringLiteral("qrc:/images/image_woman.png"));
    // Ties the rows to the predicate itself: at least one of the two parts has to be rejected by
    // isSafePathComponent().
    QVERIFY(!FileManager::isSafePathComponent(phone) || !FileManager::isSafePathComponent(domain));
}

// A space in the data location must reach the file system as it is, neither cut off nor
// percent-encoded.
void TestFileManager::dataLocationWithSpace()
{
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    const QString spaced = m_files.filePath(QStringLiteral("my data"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(spaced));
    SoftPhoneManager::instance()->setPhone(QStringLiteral("8001"));
    QString path;
    const bool made = FileManager::getInstance()->getUserPath(path);
    const QString userFile = FileManager::getInstance()->getAppStandardPath();
    // The variable is put back before the first check, since a failing QVERIFY returns from the
    // function at once and would leave the later tests in the spaced folder.
    qputenv("XDG_DATA_HOME", previous);

    QVERIFY(made);
    QVERIFY(path.startsWith(spaced + QLatin1Char('/')));
    QVERIFY(path.endsWith(QLatin1String("/8001")));
    QVERIFY(QDir(path).exists());
    QVERIFY(userFile.startsWith(spaced + QLatin1Char('/')));
}

// Sizes are rounded down to whole units, with a step of 1024: 1048575 bytes is one byte short of 1
// MB and is shown as 1023 KB, not 1024 KB.
void TestFileManager::fileSizeText_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0 B";
    QTest::newRow("1023") << qint64(1023) << "1023 B";
    QTest::newRow("1024") << qint64(1024) << "1 KB";
    QTest::newRow("1048575") << qint64(1048575) << "1023 KB";
    QTest::newRow("1048576") << qint64(1048576) << "1 MB";
}

void TestFileManager::fileSizeText()
{
    QFETCH(qint64, size);
    QFETCH(QString, text);
    QFile file(m_files.filePath(QStringLiteral("size.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
    file.close();
    QCOMPARE(FileManager::getInstance()->getFileSize(file.fileName()), text);
    // A file that does not exist is reported like an empty one.
    QCOMPARE(FileManager::getInstance()->getFileSize(m_files.filePath(QStringLiteral("missing"))),
             QStringLiteral("0 B"));
}

// The limit counts in MiB and is inclusive: 100 * 1048576 = 104857600 bytes still gives 0, and one
// byte more gives 1. Result 2 stands for an empty file, but it is reported only when a limit is
// set.
void TestFileManager::sizeLimit_data()
{
    QTest::addColumn<QVariant>("maxFileSize");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("result");
    QTest::newRow("100 MiB exactly") << QVariant(100) << qint64(104857600) << 0;
    QTest::newRow("one byte more") << QVariant(100) << qint64(104857601) << 1;
    QTest::newRow("empty file") << QVariant(100) << qint64(0) << 2;
    QTest::newRow("no limit, empty file") << QVariant() << qint64(0) << 0;
    // 4096 MiB is 4294967296 bytes, which is 2 to the power of 32. Computed in 32 bits the limit
    // would wrap to 0 and even this 5 byte file would exceed it.
    QTest::newRow("4096 MiB, small file") << QVariant(4096) << qint64(5) << 0;
    // The qint64 on the first factor makes the whole product 64 bits wide.
    QTest::newRow("4096 MiB exceeded") << QVariant(4096) << qint64(4096) * 1048576 + 1 << 1;
}

void TestFileManager::sizeLimit()
{
    QFETCH(QVariant, maxFileSize);
    QFETCH(qint64, size);
    QFETCH(int, result);
    SoftPhoneManager::s_setValue(QStringLiteral("maxFileSize"), maxFileSize);
    QFile file(m_files.filePath(QStringLiteral("limit.bin")));
    // resize() sets the length without writing data, so the row above 4 GiB needs hardly any disk
    // space where the file system supports sparse files.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size)); // sparse
    file.close();
    QCOMPARE(FileManager::getInstance()->compFileSize(file.fileName()), result);
    file.remove();
}

void TestFileManager::imageUrls()
{
    FileManager *files = FileManager::getInstance();
    QCOMPARE(files->packagePlatformPath(QStringLiteral("/home/u/a.png")), QStringLiteral("file:///home/u/a.png"));
    QCOMPARE(files->packagePlatformPath(QStringLiteral("qrc:/images/x.png")), QStringLiteral("qrc:/images/x.png"));
    // An empty path, or a file scheme with nothing behind it, falls back to the built-in picture.
    QCOMPARE(files->packagePlatformPath(QString()), QStringLiteral("qrc:/images/image_man.png"));
    QCOMPARE(files->packagePlatformPath(QStringLiteral("file:///")), QStringLiteral("qrc:/images/image_man.png"));
    // Going back to a local path drops the scheme and also the query part after the question mark.
    QCOMPARE(files->removePackagePlatformPath(QStringLiteral("file:///home/u/a.png?v=2")),
             QStringLiteral("/home/u/a.png"));
    QCOMPARE(files->getPathByWholePath(QStringLiteral("file:///home/u/a.png")), QStringLiteral("file://home/u"));

    SoftPhoneManager::instance()->setPhone(QStringLiteral("8002"));
    // These two checks come before headImageHttp.jpg is created below; once that file exists it
    // takes the place of the built-in pictures.
    QCOMPARE(files->getOwnHeadImagePath(true, QStringLiteral("B")), QStringLiteral("qrc:/images/image_man.png"));
    QCOMPARE(files->getOwnHeadImagePath(true, QStringLiteral("G")), QStringLiteral("qrc:/images/image_woman.png"));
    // This call creates the tempHeadImage folder, and with it the 8002 folder above, which the
    // head file opened below needs because QFile does not create folders.
    const QString temp = files->getOwnTempHeadImagePath();
    QCOMPARE(temp, data() + QStringLiteral("/8002/tempHeadImage/headImageHttp.jpg"));
    QVERIFY(QDir(QFileInfo(temp).absolutePath()).exists());
    QFile head(data() + QStringLiteral("/8002/headImageHttp.jpg"));
    QVERIFY(head.open(QIODevice::WriteOnly));
    head.close();
    QCOMPARE(files->getOwnHeadImagePath(true, QStringLiteral("B")), QStringLiteral("file://") + head.fileName());
    // With the last argument false the same file comes back as a plain path without the scheme.
    QCOMPARE(files->getOwnHeadImagePath(false, QStringLiteral("B"), false), head.fileName());
}

// Other FileManager objects may come and go; destroying one must neither clear nor replace the
// shared instance.
void TestFileManager::pageObjectsLeaveTheSharedOneAlone()
{
    FileManager *shared = FileManager::getInstance();
    delete new FileManager;
    QCOMPARE(FileManager::getInstance(), shared);
}

void TestFileManager::savedPictureIsAnnounced()
{
    // The returned recorder is kept so that the calls reaching the platform layer can be compared
    // at the end.
    RecordingOSProduct *os = RecordingOSProduct::install();
    const QString source = m_files.filePath(QStringLiteral("shot.png"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("picture bytes");
    file.close();
    const QString target = m_files.filePath(QStringLiteral("kept.png"));
    QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)));

    // The user picks the target in the save dialog.
    QString proposed;
    // Stands in for the user: only a save request gets the target, and a request of another kind
    // gets an empty answer, as if cancelled.
    FileDialogs::setHandler([&](const FileDialogs::Request &request) {
        proposed = request.start;
        return request.kind == FileDialogs::SaveFile ? target : QString();
    });
    const bool saved = FileManager::getInstance()->saveImageToLocal(QStringLiteral("file://") + source);
    // The handler holds references to local variables, so it is taken out before any check can
    // leave the function.
    FileDialogs::setHandler({});
    QVERIFY(saved);
    QVERIFY2(proposed.endsWith(QStringLiteral("/shot.png")), qPrintable(proposed));
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("picture bytes"));
    // The whole list is compared, so the picture must be announced exactly once, with the chosen
    // target and not the source.
    QCOMPARE(os->calls(), QStringList {QStringLiteral("refreshLocalPicture(%1)").arg(target)});
}

// The class is declared in a source file, so its moc output has to be included here, after the
// declaration.
FD_TEST_MAIN(TestFileManager)
#include "tst_filemanager.moc"
