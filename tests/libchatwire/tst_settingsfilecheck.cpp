/*
 * Tests the check a settings file must pass before QSettings may decode it, and the system account
 * that is read from such a file. Each case writes real files into its own temporary folder, some
 * through QSettings and some as raw bytes. The check comes in three strengths: naming the problem,
 * warning about it, and moving the damaged file aside so that its path is free again. An account
 * value that cannot be used gives way to the built-in one with a warning.
 */
#include "settingsfilecheck.h"
#include "systemaccount.h"

#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using chatwire::SettingsFileCheck;
using chatwire::SystemAccount;

class TestSettingsFileCheck : public QObject
{
    Q_OBJECT

private:
    // A failing QVERIFY leaves only this helper, and the calling test goes on. The file is closed
    // on return, so the content is written out before the check opens it.
    static void write(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // A file that cannot be opened gives the same result as an empty one.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    // Files as QSettings writes them, every kind of typed value included, pass; so does a missing one.
    void programWrittenFilesPass()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("written.ini"));
        // Nothing has been written yet. The empty string stands for "no problem".
        QCOMPARE(SettingsFileCheck::problem(path), QString());
        {
            // The block matters: QSettings writes its changes at the latest when it is destroyed,
            // and the check below reads the file itself.
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(QStringLiteral("text"), QString::fromUtf8("\xe4\xb8\xad, \"quoted\" ; and \\ more"));
            // A plain text that looks like a typed value. QSettings doubles a leading @ on
            // writing, and the check must not take the result for a variant.
            settings.setValue(QStringLiteral("at"), QStringLiteral("@Variant(not typed)"));
            // The closing bracket and the zero byte are data here, so the first ')' in a value
            // need not be its end.
            settings.setValue(QStringLiteral("bytes"), QByteArray("a\0b)\n", 5));
            settings.setValue(QStringLiteral("list"), QStringList {QStringLiteral("a"), QStringLiteral("b")});
            settings.setValue(QStringLiteral("when"), QDateTime::currentDateTime());
            // A map has no plain text form and is stored as a serialized variant; the nested lists
            // make the check walk into its elements.
            settings.setValue(QStringLiteral("group/map"),
                              QVariantMap {{QStringLiteral("n"), 1},
                                           {QStringLiteral("l"), QVariantList {2.5, QStringLiteral("x"), true}},
                                           {QStringLiteral("s"), QStringList {QStringLiteral("y")}}});
            settings.setValue(QStringLiteral("mixed"), QVariantList {1, QVariantMap {{QStringLiteral("z"), 2}}});
            settings.setValue(QStringLiteral("rect"), QRect(1, 2, 3, 4));
        }
        QCOMPARE(SettingsFileCheck::problem(path), QString());
        // A good file stays where it is and its own path comes back.
        QCOMPARE(SettingsFileCheck::usablePath(path), path);
        QVERIFY(QFileInfo::exists(path));
    }

    // The reason is a fragment of the expected message. "cut off" belongs to typed values without
    // a closing bracket, "cannot be decoded" to values whose brackets are complete but whose
    // serialized content is bad.
    void damagedFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");

        QTest::newRow("huge count, raw bytes")
            << QByteArray::fromHex("3d4056617269616e74280000005c7437663029") << "binary data";
        // The same kind of value as QSettings itself would escape it.
        QTest::newRow("huge list count, escaped")
            << QByteArray("[General]\nk=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n") << "cannot be decoded";
        // Inside the brackets stand a four-byte type id, 9 for a list or 11 for a string list, and
        // a four-byte count, high byte first. 7f ff ff ff announces 2,147,483,647 entries and none
        // follow; a decoder that reserved room by the count would ask for gigabytes.
        QTest::newRow("huge string list count")
            << QByteArray("k=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n") << "cannot be decoded";
        // The first element is harmless, so each part of a comma list has to be examined, not just
        // the start of the value.
        QTest::newRow("huge count in a list element")
            << QByteArray("k=a, @Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n") << "cannot be decoded";
        // One more zero byte stands between type and count than in the rows above: date-times use
        // a newer stream version, which puts a null flag there.
        QTest::newRow("huge count under a date-time")
            << QByteArray("k=@DateTime(\\0\\0\\0\\t\\0\\x7f\\xff\\xff\\xff)\n") << "cannot be decoded";
        // \x40 is the at sign, so the value has to be unescaped before it is searched for a type
        // marker.
        QTest::newRow("escaped at sign") << QByteArray("k=\\x40Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n")
                                         << "cannot be decoded";
        // The length before the name is 5, for QFoo and its closing zero. No huge count is
        // involved; a type given by name is refused as well.
        QTest::newRow("user type") << QByteArray("k=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5QFoo\\0)\n")
                                   << "cannot be decoded";
        QTest::newRow("cut-off byte array")
            << QByteArray("[General]\nCookies=@ByteArray(sessionid=a1b2c3\n") << "cut off";
        // The first \n is an escape within the value, the byte 10; the real line end follows
        // before any ')' has come.
        QTest::newRow("cut-off variant") << QByteArray("k=@Variant(\\0\\0\\0\\n\n") << "cut off";
        QByteArray noise;
        // A linear congruential generator gives the same bytes in each run. The unsigned
        // arithmetic wraps at 32 bits and the top byte is taken: the first seed becomes
        // 1103527590, which gives 65.
        quint32 seed = 1;
        for (int i = 0; i < 256; ++i) {
            seed = seed * 1103515245 + 12345;
            noise += char(seed >> 24);
        }
        QTest::newRow("random bytes") << noise << "binary data";
        // Empty but not null. The content of the next row is null, which tells the test to create
        // a folder instead of a file.
        QTest::newRow("empty") << QByteArray("") << "empty";
        QTest::newRow("folder") << QByteArray() << "folder";
    }

    // Each damaged file is refused before Qt decodes it, and moved aside whole.
    void damagedFilesAreRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("damaged.ini"));
        if (content.isNull())
            QVERIFY(QDir().mkpath(path));
        else
            write(path, content);

        // problem() only looks, so it can be called twice here and the later steps still find the
        // file.
        QVERIFY2(SettingsFileCheck::problem(path).contains(reason), qPrintable(SettingsFileCheck::problem(path)));

        // The path is escaped because its dots and other signs would otherwise count as pattern
        // characters.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Settings file %1 cannot be read .*; "
                                                               "it is ignored")
                                                    .arg(QRegularExpression::escape(path))));
        // readable() reports the problem but moves nothing; usablePath() below still needs the
        // file in place.
        QVERIFY(!SettingsFileCheck::readable(path));
        QVERIFY(QFileInfo::exists(path));

        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Settings file %1 cannot be read .*; kept as %1\\.broken-")
                                   .arg(QRegularExpression::escape(path))));
        // The path that comes back is the one passed in, now free for a new file.
        QCOMPARE(SettingsFileCheck::usablePath(path), path);
        QVERIFY(!QFileInfo::exists(path));
        // Dirs belongs in the filter because in the folder row it is a folder that gets renamed.
        const QStringList aside
            = QDir(dir.path())
                  .entryList({QStringLiteral("damaged.ini.broken-*")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(aside.size(), 1);
        if (content.isNull())
            QVERIFY(QFileInfo(dir.filePath(aside.first())).isDir());
        else
            QCOMPARE(read(dir.filePath(aside.first())), content);

        // What comes after starts afresh, and a second damage is kept beside the first.
        {
            // With the damaged file gone the key is absent and the fallback 7 is returned. The
            // block ends the QSettings object before the path is written again.
            QSettings settings(path, QSettings::IniFormat);
            QCOMPARE(settings.value(QStringLiteral("k"), 7).toInt(), 7);
        }
        // An empty file counts as damaged too. Its new name has to differ from the first one even
        // when both moves follow closely, or the earlier copy would be lost.
        write(path, "");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept as")));
        QCOMPARE(SettingsFileCheck::usablePath(path), path);
        QCOMPARE(
            QDir(dir.path())
                .entryList({QStringLiteral("damaged.ini.broken-*")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)
                .size(),
            2);
    }

    // An account needs text on both sides of the @. In MQTT topics '/' separates levels and '+' is
    // a wildcard, so neither may stand in it, and control characters are refused as well.
    void systemAccountSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("account"); // empty: the built-in one applies with a warning

        QTest::newRow("own account") << "ims@example.org"
                                     << "ims@example.org";
        QTest::newRow("spaces around") << "  ims@example.org "
                                       << "ims@example.org";
        QTest::newRow("no at sign") << "ims"
                                    << "";
        QTest::newRow("nothing before the at sign") << "@example.org"
                                                    << "";
        QTest::newRow("nothing after the at sign") << "ims@"
                                                   << "";
        QTest::newRow("topic level") << "ims@example.org/x"
                                     << "";
        QTest::newRow("wildcard") << "ims@example.+"
                                  << "";
        // The length is passed because the literal would otherwise end at its first zero and leave
        // an empty text.
        QTest::newRow("leading NUL") << QString::fromLatin1("\0a@b", 4) << "";
        QTest::newRow("line break") << "a\n@b"
                                    << "";
        QTest::newRow("inner NUL") << QString::fromLatin1("x\0y@b", 5) << "";
    }

    void systemAccountSetting()
    {
        QFETCH(QString, setting);
        QFETCH(QString, account);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("installConfig.ini"));
        QCOMPARE(QString::fromStdString(SystemAccount::fromSettingsFile(path)), QLatin1String(SystemAccount::BuiltIn));
        {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(QStringLiteral("IM_SYSTEM_ACCOUNT"), setting);
        }
        // Announced for the refused values only; the test fails if the account is replaced without
        // this warning.
        if (account.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("IM_SYSTEM_ACCOUNT.*built-in")));
        const QString expected = account.isEmpty() ? QLatin1String(SystemAccount::BuiltIn) : account;
        QCOMPARE(QString::fromStdString(SystemAccount::fromSettingsFile(path)), expected);
    }

    // The installation file is read by the library too: a damaged one is reported and left as it is.
    void damagedInstallationFileKeepsTheBuiltInAccount()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("installConfig.ini"));
        const QByteArray damaged = QByteArray::fromHex("3d4056617269616e74280000005c7437663029");
        write(path, damaged);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("installConfig.ini cannot be read")));
        QCOMPARE(QString::fromStdString(SystemAccount::fromSettingsFile(path)), QLatin1String(SystemAccount::BuiltIn));
        // Unlike usablePath(), reading the account must neither rename the file nor change a byte
        // of it.
        QCOMPARE(read(path), damaged);
    }
};

FD_TEST_MAIN(TestSettingsFileCheck)
#include "tst_settingsfilecheck.moc"
