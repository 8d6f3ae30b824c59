// Labelled files as another reader sees them: the header read byte by byte, every chunk compared
// with the openssl tool's own AES-256-CBC under the key and IV the tool derives with HKDF.

#include "LargestAllocation.h"
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "customized_version/customizedversion.h"
#include "fileencryption.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

constexpr int kHeader = 83;
const QByteArray kConfiguredKey("Q3x!a9Lm#c2Vr7_p");

// The tool's output, or a null array (and a warning) when it fails.
QByteArray openssl(const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QProcess tool;
    tool.start(QStringLiteral(FD_OPENSSL_BIN), arguments);
    if (!tool.waitForStarted(30000))
        return QByteArray();
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        qWarning() << "openssl" << arguments << "failed:" << tool.readAllStandardError();
        return QByteArray();
    }
    return tool.readAllStandardOutput();
}

QByteArray hkdf(const QByteArray &secret, const char *info, int length)
{
    const QByteArray hex = openssl({QStringLiteral("kdf"), QStringLiteral("-keylen"), QString::number(length),
                                    QStringLiteral("-kdfopt"), QStringLiteral("digest:SHA256"),
                                    QStringLiteral("-kdfopt"), QStringLiteral("hexkey:") + QString::fromLatin1(secret.toHex()),
                                    QStringLiteral("-kdfopt"), QStringLiteral("info:") + QString::fromLatin1(info),
                                    QStringLiteral("HKDF")});
    return QByteArray::fromHex(hex.trimmed().replace(':', ""));
}

struct FileKey
{
    QByteArray key;
    QByteArray iv;
};

FileKey fileKeyOf(const QByteArray &secret)
{
    return {hkdf(secret, FileEncryption::kKeyInfo, 32), hkdf(secret, FileEncryption::kIvInfo, 16)};
}

// One chunk as the tool enciphers it: a single line of Base64.
QByteArray toolChunk(const FileKey &key, const QByteArray &plain)
{
    return openssl({QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
                    QString::fromLatin1(key.key.toHex()), QStringLiteral("-iv"), QString::fromLatin1(key.iv.toHex()),
                    QStringLiteral("-a"), QStringLiteral("-A")},
                   plain)
        .trimmed();
}

// The header as stored, read field by field.
struct Head
{
    char start = 0;
    int level = 0;
    int state = 0;
    int label = 0;
    quint32 offset = 0, chunkLength = 0, chunkCount = 0, lastChunkLength = 0, enFileLength = 0;
    QByteArray peo;
    quint32 exOffset = 0, exLength = 0;
    char end = 0;
};

Head headOf(const QByteArray &file)
{
    Head head;
    if (file.size() < kHeader)
        return head;
    const auto *bytes = reinterpret_cast<const uchar *>(file.constData());
    head.start = file.at(0);
    head.level = qint8(file.at(1));
    head.state = qint8(file.at(2));
    head.label = qint8(file.at(3));
    head.offset = qFromBigEndian<quint32>(bytes + 4);
    head.chunkLength = qFromBigEndian<quint32>(bytes + 8);
    head.chunkCount = qFromBigEndian<quint32>(bytes + 12);
    head.lastChunkLength = qFromBigEndian<quint32>(bytes + 16);
    head.enFileLength = qFromBigEndian<quint32>(bytes + 20);
    head.peo = file.mid(24, 50);
    head.exOffset = qFromBigEndian<quint32>(bytes + 74);
    head.exLength = qFromBigEndian<quint32>(bytes + 78);
    head.end = file.at(82);
    return head;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// A header put in front of anything, fields in the order stored.
QByteArray header(char label, quint32 offset, quint32 chunkLength, quint32 chunkCount, quint32 lastChunkLength,
                  quint32 enFileLength, char state = 1, char level = 2)
{
    QByteArray head(kHeader, '\0');
    head[0] = 'd';
    head[1] = level;
    head[2] = state;
    head[3] = label;
    auto *bytes = reinterpret_cast<uchar *>(head.data());
    qToBigEndian(offset, bytes + 4);
    qToBigEndian(chunkLength, bytes + 8);
    qToBigEndian(chunkCount, bytes + 12);
    qToBigEndian(lastChunkLength, bytes + 16);
    qToBigEndian(enFileLength, bytes + 20);
    head[82] = 'e';
    return head;
}

// The final rename fails, as it would on a full disk or a folder that turned read-only.
class FailingRename : public FileEncryption
{
protected:
    bool replaceOriginal(QSaveFile &replacement) override
    {
        replacement.cancelWriting();
        return replacement.commit();
    }
};

} // namespace

class TestFileEncryption : public QObject
{
    Q_OBJECT

    QTemporaryDir m_install;
    QTemporaryDir m_files;
    FileKey m_key;

    void setKeySetting(const QVariant &value)
    {
        QSettings install(m_install.filePath(QStringLiteral("installConfig.ini")), QSettings::IniFormat);
        if (value.isNull())
            install.remove(QLatin1String(FileEncryption::kKeySetting));
        else
            install.setValue(QLatin1String(FileEncryption::kKeySetting), value);
    }

    QString path(const QString &name) const { return m_files.filePath(name); }

    // What the folder holds besides the test's own files: a left temporary shows here.
    QStringList folderEntries() const
    {
        return QDir(m_files.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    }

private slots:
    void initTestCase()
    {
        logcapture::install();
        QVERIFY(m_install.isValid() && m_files.isValid());
        CustomizedVersion::setInstallFolder(m_install.path());
        setKeySetting(QString::fromLatin1(kConfiguredKey));
        m_key = fileKeyOf(kConfiguredKey);
        QCOMPARE(m_key.key.size(), 32);
        QCOMPARE(m_key.iv.size(), 16);
    }

    void cleanupTestCase() { logcapture::uninstall(); }

    void cleanup()
    {
        for (const QString &entry : folderEntries())
            QFile::remove(path(entry));
        setKeySetting(QString::fromLatin1(kConfiguredKey));
    }

    // The file comes back byte for byte; the labelled form has the geometry of its size, and each
    // chunk is what the tool makes of that block.
    void roundTrip_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<quint32>("chunkCount");
        QTest::addColumn<quint32>("chunkLength");
        QTest::addColumn<quint32>("lastChunkLength");
        QTest::newRow("empty") << 0 << 0u << 0u << 0u;
        QTest::newRow("1 byte") << 1 << 1u << 24u << 24u;
        QTest::newRow("4095") << 4095 << 1u << 5464u << 5464u;
        QTest::newRow("4096") << 4096 << 1u << 5484u << 5484u;
        QTest::newRow("4097") << 4097 << 2u << 5484u << 24u;
        QTest::newRow("1 MiB + 1") << (1 << 20) + 1 << 257u << 5484u << 24u;
    }

    void roundTrip()
    {
        QFETCH(int, size);
        QFETCH(quint32, chunkCount);
        QFETCH(quint32, chunkLength);
        QFETCH(quint32, lastChunkLength);
        const QString file = path(QStringLiteral("doc.bin"));
        const QByteArray plain = randomBytes(size);
        QVERIFY(writeAll(file, plain));
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        const QFile::Permissions permissions = QFile::permissions(file);

        FileEncryption encryption;
        QCOMPARE(encryption.enFile(file, QStringLiteral("user-1"), 3), 1);
        const QByteArray labelled = readAll(file);
        const Head head = headOf(labelled);
        QCOMPARE(head.start, 'd');
        QCOMPARE(head.end, 'e');
        QCOMPARE(head.label, 1);
        QCOMPARE(head.state, 1);
        QCOMPARE(head.level, 3);
        QCOMPARE(head.offset, 83u);
        QCOMPARE(head.chunkCount, chunkCount);
        QCOMPARE(head.chunkLength, chunkLength);
        QCOMPARE(head.lastChunkLength, lastChunkLength);
        QCOMPARE(head.enFileLength, quint32(labelled.size() - kHeader));
        QCOMPARE(head.exOffset, 0u);
        QCOMPARE(head.exLength, 0u);
        QCOMPARE(labelled.size(), kHeader + int((chunkCount ? chunkCount - 1 : 0) * chunkLength + (chunkCount ? lastChunkLength : 0)));
        QCOMPARE(QFile::permissions(file), permissions);

        int at = kHeader;
        for (quint32 chunk = 0; chunk < chunkCount; ++chunk) {
            const int length = int(chunk + 1 == chunkCount ? lastChunkLength : chunkLength);
            QCOMPARE(labelled.mid(at, length), toolChunk(m_key, plain.mid(int(chunk) * 4096, 4096)));
            at += length;
        }

        QCOMPARE(encryption.denFile(file), 1);
        QCOMPARE(readAll(file), plain);
        QCOMPARE(QFile::permissions(file), permissions);
        QCOMPARE(folderEntries(), QStringList {QStringLiteral("doc.bin")});
    }

    // Files labelled by earlier versions stay readable: a file put together by hand from the
    // tool's chunks and the stored header comes back whole.
    void fileMadeElsewhereRestores_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("1 byte") << 1;
        QTest::newRow("4096") << 4096;
        QTest::newRow("three chunks, the last short") << 2 * 4096 + 1000;
    }

    void fileMadeElsewhereRestores()
    {
        QFETCH(int, size);
        const QByteArray plain = randomBytes(size);
        QByteArray body;
        quint32 chunks = 0;
        quint32 first = 0;
        quint32 last = 0;
        for (int at = 0; at < size; at += 4096, ++chunks) {
            const QByteArray chunk = toolChunk(m_key, plain.mid(at, 4096));
            QVERIFY(!chunk.isEmpty());
            if (!chunks)
                first = quint32(chunk.size());
            last = quint32(chunk.size());
            body += chunk;
        }
        const QString file = path(QStringLiteral("earlier.bin"));
        QVERIFY(writeAll(file, header(1, kHeader, first, chunks, last, quint32(body.size())) + body));

        FileEncryption encryption;
        QCOMPARE(encryption.getLevel(file), 2);
        QCOMPARE(encryption.denFile(file), 1);
        QCOMPARE(readAll(file), plain);
        QCOMPARE(folderEntries(), QStringList {QStringLiteral("earlier.bin")});
    }

    // The key string of the installation, or the built-in one when it is missing or not 16 bytes.
    void keySetting_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QByteArray>("secret");
        QTest::addColumn<bool>("warned");
        QTest::newRow("configured") << QVariant(QString::fromLatin1(kConfiguredKey)) << kConfiguredKey << false;
        QTest::newRow("missing") << QVariant() << QByteArray(FileEncryption::kDefaultKey) << false;
        QTest::newRow("too short") << QVariant(QStringLiteral("short")) << QByteArray(FileEncryption::kDefaultKey) << true;
        QTest::newRow("17 bytes") << QVariant(QStringLiteral("0123456789abcdefg")) << QByteArray(FileEncryption::kDefaultKey) << true;
    }

    void keySetting()
    {
        QFETCH(QVariant, setting);
        QFETCH(QByteArray, secret);
        QFETCH(bool, warned);
        setKeySetting(setting);
        const QString file = path(QStringLiteral("key.txt"));
        // Four chunks: under a wrong key each one passes the padding check by chance now and then.
        const QByteArray plain = randomBytes(4 * 4096 - 5);
        QVERIFY(writeAll(file, plain));
        const int warnings = logcapture::count(QStringLiteral("ENFILE_KEY of installConfig.ini is not 16 bytes long"));
        FileEncryption encryption;
        QCOMPARE(encryption.enFile(file, QString(), 1), 1);
        QCOMPARE(readAll(file).mid(kHeader, 5484), toolChunk(fileKeyOf(secret), plain.left(4096)));
        QCOMPARE(logcapture::count(QStringLiteral("ENFILE_KEY of installConfig.ini is not 16 bytes long")) > warnings, warned);
        // The key string itself never reaches the log.
        QCOMPARE(logcapture::count(QString::fromLatin1(secret)), 0);

        // A file labelled under another key does not come back: the padding check refuses it.
        setKeySetting(QStringLiteral("ZZZZZZZZZZZZZZZZ"));
        QCOMPARE(encryption.denFile(file), -1);
        setKeySetting(setting);
        QCOMPARE(encryption.denFile(file), 1);
        QCOMPARE(readAll(file), plain);
    }

    // The labeller's id and the level as stored and as read back.
    void headerFields_data()
    {
        QTest::addColumn<QString>("fromId");
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("storedId");
        QTest::addColumn<int>("readLevel");
        const QString sixty = QString(60, QLatin1Char('a')).replace(50, 10, QStringLiteral("bbbbbbbbbb"));
        QTest::newRow("60 characters") << sixty << 1 << QByteArray(50, 'a') << 1;
        QTest::newRow("short id") << QStringLiteral("u7") << 3 << QByteArray("u7") + QByteArray(48, '\0') << 3;
        QTest::newRow("UTF-8 id") << QStringLiteral("张三") << 5 << QByteArray("张三") + QByteArray(44, '\0') << 5;
        QTest::newRow("level 300") << QStringLiteral("x") << 300 << QByteArray("x") + QByteArray(49, '\0') << 44;
        QTest::newRow("level 200") << QStringLiteral("x") << 200 << QByteArray("x") + QByteArray(49, '\0') << -56;
        QTest::newRow("no id") << QString() << 0 << QByteArray(50, '\0') << 0;
    }

    void headerFields()
    {
        QFETCH(QString, fromId);
        QFETCH(int, level);
        QFETCH(QByteArray, storedId);
        QFETCH(int, readLevel);
        const QString file = path(QStringLiteral("label.txt"));
        QVERIFY(writeAll(file, "content"));
        FileEncryption encryption;
        QCOMPARE(encryption.enFile(file, fromId, level), 1);
        const QByteArray labelled = readAll(file);
        QCOMPARE(headOf(labelled).peo, storedId);
        QCOMPARE(encryption.getLevel(file), readLevel);
        QCOMPARE(encryption.getFileState(file), 1);
        QCOMPARE(encryption.isEnLable(file, nullptr), 1);

        QString json;
        QCOMPARE(encryption.getEnFileInfo(file, json), 1);
        QVERIFY(json.contains(QLatin1Char('\n'))); // indented
        const QJsonObject info = QJsonDocument::fromJson(json.toUtf8()).object();
        const QJsonObject expected {
            {QStringLiteral("level"), readLevel},
            {QStringLiteral("fileState"), 1},
            {QStringLiteral("isEnLable"), 1},
            {QStringLiteral("offset"), 83},
            {QStringLiteral("chunkLength"), 24},
            {QStringLiteral("chunkCount"), 1},
            {QStringLiteral("lastChunkLength"), 24},
            {QStringLiteral("enFileLength"), 24},
            {QStringLiteral("enFilePeo"), QString::fromUtf8(storedId.left(storedId.indexOf('\0') < 0 ? 50 : storedId.indexOf('\0')))},
            {QStringLiteral("exOffset"), 0},
            {QStringLiteral("exLength"), 0},
        };
        QCOMPARE(info, expected);

        // Labelling again gives the level and changes nothing.
        QCOMPARE(encryption.enFile(file, QStringLiteral("other"), 9), readLevel);
        QCOMPARE(readAll(file), labelled);
    }

    // Files that are not (properly) labelled, and what each operation says of them.
    void otherFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("isEnLable");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("info");
        QTest::addColumn<int>("enFile");
        QTest::addColumn<int>("denFile");
        QTest::addColumn<bool>("unchanged");
        const QByteArray unlabelled("plain text that is not labelled, long enough to fill a whole header and more "
                                    "of it, so that only the markers tell.");
        QTest::newRow("unlabelled") << unlabelled << 0 << 0 << -1 << 0 << 1 << 0 << false;
        QTest::newRow("short") << QByteArray("d e") << 0 << 0 << -1 << 0 << 1 << 0 << false;
        QTest::newRow("label byte 7") << header(7, 83, 0, 0, 0, 0) << 7 << -1 << -1 << -1 << -1 << -1 << true;
        QTest::newRow("label byte 0") << header(0, 83, 0, 0, 0, 0) << 0 << 0 << -1 << 0 << 1 << 0 << false;
        QTest::newRow("labelled, state 0") << header(1, 83, 0, 0, 0, 0, 0, 4) << 1 << 4 << 0 << 1 << 0 << 1 << true;
    }

    void otherFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, isEnLable);
        QFETCH(int, level);
        QFETCH(int, state);
        QFETCH(int, info);
        QFETCH(int, enFile);
        QFETCH(int, denFile);
        QFETCH(bool, unchanged);
        const QString file = path(QStringLiteral("other.bin"));
        QVERIFY(writeAll(file, content));
        FileEncryption encryption;
        QCOMPARE(encryption.isEnLable(file, nullptr), isEnLable);
        QCOMPARE(encryption.getLevel(file), level);
        QCOMPARE(encryption.getFileState(file), state);
        QString json;
        QCOMPARE(encryption.getEnFileInfo(file, json), info);
        QCOMPARE(json.isEmpty(), info != 1);
        QCOMPARE(encryption.denFile(file), denFile);
        QCOMPARE(readAll(file), content);
        QCOMPARE(encryption.enFile(file, QStringLiteral("u"), 2), enFile);
        if (unchanged) {
            QCOMPARE(readAll(file), content);
        } else {
            // Labelled now, as a whole, and restored as a whole.
            QCOMPARE(encryption.denFile(file), 1);
            QCOMPARE(readAll(file), content);
        }
    }

    // A header that does not describe the file, and a body that does not decipher: -1, the file
    // as it was, and nothing left beside it. No buffer is sized from the header.
    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        const QByteArray body(48, 'A');
        QTest::newRow("offset 84") << header(1, 84, 48, 1, 48, 48) + body;
        QTest::newRow("chunk length 4 GiB") << header(1, 83, 0xffffffffu, 1, 48, 48) + body;
        QTest::newRow("chunk length 5485") << header(1, 83, 5485, 1, 48, 48) + body;
        QTest::newRow("chunk length 0 with chunks") << header(1, 83, 0, 1, 0, 48) + body;
        QTest::newRow("length beyond the file") << header(1, 83, 48, 1, 48, 0xfffffff0u) + body;
        QTest::newRow("length short of the file") << header(1, 83, 48, 1, 48, 24) + body;
        QTest::newRow("no Base64") << header(1, 83, 48, 1, 48, 48) + QByteArray(48, '*');
        QTest::newRow("not the cipher") << header(1, 83, 48, 1, 48, 48) + body;
    }

    void damagedFiles()
    {
        QFETCH(QByteArray, content);
        const QString file = path(QStringLiteral("damaged.bin"));
        QVERIFY(writeAll(file, content));
        FileEncryption encryption;
        LargestAllocation::start();
        const int result = encryption.denFile(file);
        const size_t largest = LargestAllocation::stop();
        QCOMPARE(result, -1);
        QCOMPARE(readAll(file), content);
        QCOMPARE(folderEntries(), QStringList {QStringLiteral("damaged.bin")});
        if (LargestAllocation::supported())
            QVERIFY2(largest < 1024 * 1024, qPrintable(QString::number(largest)));
    }

    // One chunk of a real labelled file changed: the rest deciphers, the file stays labelled.
    void corruptedChunk()
    {
        const QString file = path(QStringLiteral("three.bin"));
        const QByteArray plain = randomBytes(3 * 4096);
        QVERIFY(writeAll(file, plain));
        FileEncryption encryption;
        QCOMPARE(encryption.enFile(file, QStringLiteral("u"), 1), 1);
        QByteArray labelled = readAll(file);
        // One bit of the second chunk's last but one block: the bit flips in the padding block
        // that follows, whose first byte then no longer matches its last.
        QByteArray cipher = QByteArray::fromBase64(labelled.mid(kHeader + 5484, 5484));
        QCOMPARE(cipher.size(), 4112);
        cipher[4080] = char(cipher.at(4080) ^ 0x01);
        labelled.replace(kHeader + 5484, 5484, cipher.toBase64());
        QVERIFY(writeAll(file, labelled));
        QCOMPARE(encryption.denFile(file), -1);
        QVERIFY(logcapture::count(QStringLiteral("aesDecrypt failed")) > 0);
        QCOMPARE(readAll(file), labelled);
        QCOMPARE(folderEntries(), QStringList {QStringLiteral("three.bin")});
    }

    // The last step fails: the original stays, and so does nothing else.
    void failedRename()
    {
        const QString file = path(QStringLiteral("keep.txt"));
        const QByteArray plain = randomBytes(5000);
        QVERIFY(writeAll(file, plain));
        FailingRename failing;
        QCOMPARE(failing.enFile(file, QStringLiteral("u"), 1), -1);
        QCOMPARE(readAll(file), plain);
        QCOMPARE(folderEntries(), QStringList {QStringLiteral("keep.txt")});

        FileEncryption encryption;
        QCOMPARE(encryption.enFile(file, QStringLiteral("u"), 1), 1);
        const QByteArray labelled = readAll(file);
        QCOMPARE(failing.denFile(file), -1);
        QCOMPARE(readAll(file), labelled);
        QCOMPARE(folderEntries(), QStringList {QStringLiteral("keep.txt")});
    }

    // A link names its target: the target is labelled and restored, the link stays a link.
    void linkIsFollowed()
    {
        const QString target = path(QStringLiteral("target.txt"));
        const QString link = path(QStringLiteral("link.txt"));
        const QByteArray plain("through a link");
        QVERIFY(writeAll(target, plain));
        QVERIFY(QFile::link(target, link));
        FileEncryption encryption;
        QCOMPARE(encryption.enFile(link, QStringLiteral("u"), 2), 1);
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), target);
        QCOMPARE(encryption.getLevel(target), 2);
        QCOMPARE(encryption.getLevel(link), 2);
        QCOMPARE(encryption.denFile(link), 1);
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readAll(target), plain);
        QCOMPARE(folderEntries(), (QStringList {QStringLiteral("link.txt"), QStringLiteral("target.txt")}));
    }

    // Labellings of one file at once, from several threads: it is labelled once, and one
    // restoration gives back the text.
    void labellingsAtOnceLabelOnce()
    {
        const QString file = path(QStringLiteral("shared.txt"));
        QByteArray plain(64 * 1024, '\0');
        for (int i = 0; i < plain.size(); ++i)
            plain[i] = char('a' + i % 26);
        constexpr int kRounds = 150;
        constexpr int kThreads = 4;
        for (int round = 0; round < kRounds; ++round) {
            QVERIFY(writeAll(file, plain));
            std::atomic<int> ready {0};
            std::atomic<int> labelled {0};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&] {
                    FileEncryption encryption;
                    ++ready;
                    while (ready.load() < kThreads) { }
                    if (encryption.enFile(file, QStringLiteral("u"), 3) == 1)
                        ++labelled;
                });
            }
            for (std::thread &thread : threads)
                thread.join();
            QCOMPARE(labelled.load(), 1);
            FileEncryption encryption;
            QCOMPARE(encryption.denFile(file), 1);
            QCOMPARE(encryption.isEnLable(file, nullptr), 0);
            QCOMPARE(readAll(file), plain);
        }
    }

    // Labelling one name of a file that has others would leave the text readable under them:
    // refused, and said so; both names keep the text.
    void hardLinkedFileIsRefused()
    {
        const QString file = path(QStringLiteral("one.txt"));
        const QString other = path(QStringLiteral("other.txt"));
        const QByteArray plain("one file, two names");
        QVERIFY(writeAll(file, plain));
        QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
        FileEncryption encryption;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("enFile refused: .*hard links"));
        QCOMPARE(encryption.enFile(file, QStringLiteral("u"), 2), -1);
        QCOMPARE(readAll(file), plain);
        QCOMPARE(readAll(other), plain);
        QCOMPARE(encryption.isEnLable(other, nullptr), 0);

        // A labelled file that gained a name is not restored under one of them either.
        QVERIFY(QFile::remove(other));
        QCOMPARE(encryption.enFile(file, QStringLiteral("u"), 2), 1);
        const QByteArray labelled = readAll(file);
        QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("denFile refused: .*hard links"));
        QCOMPARE(encryption.denFile(other), -1);
        QCOMPARE(readAll(file), labelled);
        QCOMPARE(folderEntries(), (QStringList {QStringLiteral("one.txt"), QStringLiteral("other.txt")}));
    }

    // Another name of the file is swapped in and out under the labelled name while it is
    // labelled: whatever the swaps, a file with a second name is never labelled, so no labelled
    // copy of its text exists while the text stays readable in clear under that other name.
    void racingRenameNeverLabelsATwoNameFile()
    {
        const QString file = path(QStringLiteral("file.txt"));
        const QString paired = path(QStringLiteral("paired.txt"));
        const QString otherName = path(QStringLiteral("other.txt"));
        const QByteArray single("a file of one name");
        const QByteArray shared("a file of two names");
        // Before the descriptor was checked, a round in a few dozen labelled the two-name file.
        constexpr int kRounds = 400;
        FileEncryption encryption;
        for (int round = 0; round < kRounds; ++round) {
            for (const QString &entry : folderEntries())
                QFile::remove(path(entry));
            QVERIFY(writeAll(file, single) && writeAll(paired, shared));
            QCOMPARE(::link(QFile::encodeName(paired).constData(), QFile::encodeName(otherName).constData()), 0);
            std::atomic<bool> stop {false};
            std::thread swapper([&] {
                const QByteArray a = QFile::encodeName(file);
                const QByteArray b = QFile::encodeName(paired);
                while (!stop.load())
                    ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE);
            });
            encryption.enFile(file, QStringLiteral("u"), 2);
            stop = true;
            swapper.join();
            QCOMPARE(readAll(otherName), shared);
            for (const QString &name : {file, paired}) {
                if (encryption.isEnLable(name, nullptr) != 1)
                    continue;
                QCOMPARE(encryption.denFile(name), 1);
                QVERIFY2(readAll(name) == single,
                         qPrintable(QStringLiteral("round %1: the two-name file was labelled").arg(round)));
            }
        }
    }

    // What names no regular file gives -1 from every operation.
    void noRegularFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << path(QStringLiteral("missing.txt"));
        QTest::newRow("folder") << m_files.path();
        QTest::newRow("device") << QStringLiteral("/dev/null");
        QTest::newRow("empty path") << QString();
        QTest::newRow("dangling link") << path(QStringLiteral("dangling"));
    }

    void noRegularFile()
    {
        QFETCH(QString, name);
        QFile::link(path(QStringLiteral("nowhere")), path(QStringLiteral("dangling")));
        FileEncryption encryption;
        QString json;
        QCOMPARE(encryption.isEnLable(name, nullptr), -1);
        QCOMPARE(encryption.getLevel(name), -1);
        QCOMPARE(encryption.getFileState(name), -1);
        QCOMPARE(encryption.getEnFileInfo(name, json), -1);
        QCOMPARE(encryption.enFile(name, QStringLiteral("u"), 1), -1);
        QCOMPARE(encryption.denFile(name), -1);
        QVERIFY(json.isEmpty());
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("nowhere"))));
    }

    // A file whose Base64 body would not fit the 32-bit lengths stays as it is; nothing is read.
    void tooLargeToLabel()
    {
        const QString file = path(QStringLiteral("huge.bin"));
        QFile huge(file);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // Sparse: 3 GiB of plain text would need 4.3 GB of Base64.
        QVERIFY(huge.resize(qint64(3) << 30));
        huge.close();
        FileEncryption encryption;
        QCOMPARE(encryption.enFile(file, QStringLiteral("u"), 1), -1);
        QCOMPARE(QFileInfo(file).size(), qint64(3) << 30);
        QCOMPARE(encryption.isEnLable(file, nullptr), 0);
        QCOMPARE(folderEntries(), QStringList {QStringLiteral("huge.bin")});
    }
};

FD_TEST_MAIN(TestFileEncryption)

#include "tst_fileencryption.moc"
