/*
 * Checks OperationLog, which appends enciphered records to one file and answers filtered queries
 * over it. CipherOracle reads and writes the same format independently, so what the log writes is
 * read by the oracle and what the oracle writes is read by the log. loadAperationLog answers with
 * operationLogChanged before it returns, while selectOperationLog answers later through the event
 * loop, where Results collects the arrays. The cases share the log file and installConfig.ini,
 * both of which init() deletes before each one. Further cases cover damaged files, failing writes,
 * the configured key and use from QML.
 */
#include "CipherOracle.h"
#include "TestEnvironment.h"

#include "customized_version/customizedversion.h"
#include "phone/operationlog.h"
#include "qmlboundary.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Must equal the key OperationLog falls back on when installConfig.ini gives none; otherwise the
// oracle could not read its records, nor it the oracle's.
const quint64 kDefaultKey = 31846013ULL;

// Has to name the same file OperationLog opens, as the tests prepare, damage and replace it behind
// the log's back.
QString logPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/operation_log.data");
}

// One stored record as another writer of the format makes it: compact JSON with sorted keys and a
// trailing comma, enciphered, Base64, ";".
QByteArray oracleRecord(quint64 key, const QByteArray &plain, quint8 lead = 0x5A)
{
    return CipherOracle::encrypt(key, plain, lead, false).toBase64() + ';';
}

QByteArray recordText(const QString &user, const QString &ims, const QString &time, int instr, const QString &obj)
{
    // QJsonObject keeps its keys sorted, so the order written here does not matter: "IMS_Id" comes
    // out first because capitals sort before small letters.
    QJsonObject o {{"user", user}, {"IMS_Id", ims}, {"time", time}, {"oper_instr", instr}, {"oper_obj", obj}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + ',';
}

// The plaintexts of the file's records as the oracle reads them; a record it cannot read is a null entry.
QList<QByteArray> oracleRead(quint64 key, const QByteArray &file)
{
    QList<QByteArray> plains;
    // "a;b;" splits into "a", "b" and an empty piece, which is dropped; an empty file gives one
    // empty piece and so no records. A last record without its ";" still counts as a piece.
    QList<QByteArray> pieces = file.split(';');
    if (!pieces.isEmpty() && pieces.last().isEmpty())
        pieces.removeLast();
    for (const QByteArray &piece : pieces)
        plains << CipherOracle::decrypt(key, QByteArray::fromBase64(piece));
    return plains;
}

// A file that is missing or cannot be opened reads as empty, so a caller that cares about the
// difference has to check existence itself.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed check in here leaves only this helper: the test is marked as failed, but its caller
// goes on. The bytes are on disk on return, since the file closes with the local object.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

QStringList users(const QJsonArray &records)
{
    QStringList out;
    for (const QJsonValue &v : records)
        out << v.toObject().value("user").toString();
    return out;
}

// Collects the query results the way QML receives them: queued to the main thread.
struct Results
{
    // The lambda keeps the address of this object, so a Results must not be copied or moved and
    // has to be alive while answers are delivered. The context lives in the main thread, so the
    // list is only touched there.
    explicit Results(OperationLog &log, QObject *context)
    {
        QObject::connect(&log, &OperationLog::operationLogChanged, context,
                         [this](const QJsonArray &a) { arrays << a; });
    }
    QList<QJsonArray> arrays;
};

// Three days at the same time of day, in rising order; the filter rows place their bounds exactly
// on a record or one second beside it.
const char kDay1[] = "2026.03.01 10:00:00";
const char kDay2[] = "2026.03.02 10:00:00";
const char kDay3[] = "2026.03.03 10:00:00";
} // namespace

class TestOperationLog : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_installFolder;

    void writeInstallKey(const QByteArray &line)
    {
        // The line is on disk before the folder is set again, so a log made afterwards finds it.
        writeAll(m_installFolder.filePath("installConfig.ini"), line);
        CustomizedVersion::setInstallFolder(m_installFolder.path());
    }

private slots:
    void initTestCase()
    {
        // Some tests write the log file before any OperationLog exists, so its folder has to be
        // there already.
        QVERIFY(QDir().mkpath(QFileInfo(logPath()).absolutePath()));
        // No installConfig.ini: the built-in key applies.
        CustomizedVersion::setInstallFolder(m_installFolder.path());
    }

    // The results are ignored because either file may well be absent. Without this, records or a
    // key of one case would show up in the next.
    void init()
    {
        QFile::remove(logPath());
        QFile::remove(m_installFolder.filePath("installConfig.ini"));
    }

    // Appended records come back in order with their five keys, and the bytes on disk are what
    // another reader of the format expects; a new object (a restart) reads them too.
    void appendedRecordsComeBackInOrder()
    {
        {
            // The block ends this log before the file is read, so the second object below starts
            // from the disk alone. The constructor creates the file at once, before any record is
            // added.
            OperationLog log;
            QVERIFY(QFile::exists(logPath()));
            // Mode 0600. Qt reports the owner's rights a second time as those of the current user,
            // hence both pairs.
            QCOMPARE(QFileInfo(logPath()).permissions(),
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
            QCOMPARE(log.addOperationLog("13800000001", "ims1", kDay1, OperationLog::OI_REGISTER, "ims1"), 1);
            QCOMPARE(log.addOperationLog("13800000002", "ims2", kDay2, OperationLog::OI_CALL, "peer"), 1);
            QCOMPARE(log.addOperationLog("13800000003", "ims3", kDay3, OperationLog::OI_CANCEL_TRANSFER, ""), 1);
        }

        const QByteArray bytes = readAll(logPath());
        // Records are parted by ";" alone, so the Base64 must carry no line breaks.
        QVERIFY(!bytes.contains('\n') && !bytes.contains('\r'));
        QVERIFY(bytes.endsWith(';'));
        const QList<QByteArray> plains = oracleRead(kDefaultKey, bytes);
        QCOMPARE(plains.size(), 3);
        QCOMPARE(plains.at(0), QByteArray(R"({"IMS_Id":"ims1","oper_instr":1,"oper_obj":"ims1",)"
                                          R"("time":"2026.03.01 10:00:00","user":"13800000001"},)"));
        // An empty operation object is stored as "" and not left out, so a record has all five
        // keys.
        QCOMPARE(plains.at(2), QByteArray(R"({"IMS_Id":"ims3","oper_instr":5,"oper_obj":"",)"
                                          R"("time":"2026.03.03 10:00:00","user":"13800000003"},)"));

        OperationLog restarted;
        Results results(restarted, this);
        // Empty texts and OI_NULL mean "not given", so the query returns every record.
        restarted.selectOperationLog("", "", "", "", OperationLog::OI_NULL, "");
        QTRY_COMPARE_WITH_TIMEOUT(results.arrays.size(), 1, 30000);
        const QJsonArray records = results.arrays.first();
        QCOMPARE(users(records), QStringList({"13800000001", "13800000002", "13800000003"}));
        const QJsonObject second = records.at(1).toObject();
        QCOMPARE(second.keys(), QStringList({"IMS_Id", "oper_instr", "oper_obj", "time", "user"}));
        // The instruction stays a JSON number; a reader comparing it as text would not match.
        QVERIFY(second.value("oper_instr").isDouble());
        QCOMPARE(second.value("oper_instr").toInt(), int(OperationLog::OI_CALL));
        QCOMPARE(second.value("oper_obj").toString(), QString("peer"));
        QCOMPARE(second.value("time").toString(), QString(kDay2));
    }

    // The expected lists name users of the four records that filters() writes. Bounds include
    // their own second, and an instruction of 0 means no filter. The record of "x" has a time that
    // does not parse, so it drops out as soon as a valid bound is given.
    void filters_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("ims");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("instruction");
        QTest::addColumn<QString>("object");
        QTest::addColumn<QStringList>("expected");

        const QStringList all {"123", "0123", " 123", "x"};
        QTest::newRow("nothing given") << "" << "" << "" << "" << 0 << "" << all;
        // Users are compared as text: as numbers, "0123" and " 123" would both equal 123 and be
        // returned too.
        QTest::newRow("user exact") << "123" << "" << "" << "" << 0 << "" << QStringList {"123"};
        QTest::newRow("leading zero is another user") << "0123" << "" << "" << "" << 0 << "" << QStringList {"0123"};
        QTest::newRow("leading blank is another user") << " 123" << "" << "" << "" << 0 << "" << QStringList {" 123"};
        QTest::newRow("IMS id") << "" << "ims" << "" << "" << 0 << "" << QStringList {"123", " 123"};
        QTest::newRow("instruction") << "" << "" << "" << "" << 2 << "" << QStringList {"0123"};
        QTest::newRow("operation object") << "" << "" << "" << "" << 0 << "a" << QStringList {"123", "x"};
        // The record at exactly 2026.03.02 10:00:00 is kept; one second later, in the next row,
        // "0123" is gone.
        QTest::newRow("start at a record") << "" << "" << kDay2 << "" << 0 << "" << QStringList {"0123", " 123"};
        QTest::newRow("start a second after it")
            << "" << "" << "2026.03.02 10:00:01" << "" << 0 << "" << QStringList {" 123"};
        QTest::newRow("end at a record") << "" << "" << "" << kDay2 << 0 << "" << QStringList {"123", "0123"};
        QTest::newRow("end a second before it")
            << "" << "" << "" << "2026.03.02 09:59:59" << 0 << "" << QStringList {"123"};
        QTest::newRow("both bounds at one record") << "" << "" << kDay2 << kDay2 << 0 << "" << QStringList {"0123"};
        // The whole list comes back, even "x", since an unreadable bound is treated as if it were
        // empty.
        QTest::newRow("a bound that does not parse is not given") << "" << "" << "yesterday" << "" << 0 << "" << all;
        QTest::newRow("a day that does not exist is no bound") << "" << "" << "2026.02.30 10:00:00" << "" << 0 << ""
                                                               << all;
        // Only the end bound counts here. It lies after all the dated records, yet "x" is dropped
        // because its time cannot be compared.
        QTest::newRow("a time that does not parse fails a given bound")
            << "" << "" << "yesterday" << "2026.12.31 23:59:59" << 0 << "" << QStringList {"123", "0123", " 123"};
        QTest::newRow("filters combine") << "" << "ims" << kDay2 << "" << 0 << "" << QStringList {" 123"};
    }

    void filters()
    {
        QFETCH(QString, user);
        QFETCH(QString, ims);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, instruction);
        QFETCH(QString, object);
        QFETCH(QStringList, expected);

        // Written by the oracle, so the reader is tested against the format, not against itself.
        writeAll(logPath(), oracleRecord(kDefaultKey, recordText("123", "ims", kDay1, 1, "a"))
                     + oracleRecord(kDefaultKey, recordText("0123", "ims2", kDay2, 2, "b"))
                     + oracleRecord(kDefaultKey, recordText(" 123", "ims", kDay3, 0, "c"))
                     + oracleRecord(kDefaultKey, recordText("x", "other", "not a time", 3, "a")));
        OperationLog log;
        QSignalSpy spy(&log, &OperationLog::operationLogChanged);
        // The signal has been emitted by the time the call returns, so the spy is checked with no
        // event loop run in between.
        QCOMPARE(log.loadAperationLog(user, ims, start, end, OperationLog::OPERATOR_INSTRUCTION(instruction), object),
                 1);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(users(spy.first().first().toJsonArray()), expected);
    }

    // A damaged record costs only itself: those before and after it are still returned, in file
    // order.
    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");

        const QByteArray a = oracleRecord(kDefaultKey, recordText("a", "i", kDay1, 1, "o"));
        const QByteArray b = oracleRecord(kDefaultKey, recordText("b", "i", kDay2, 1, "o"));
        const QByteArray c = oracleRecord(kDefaultKey, recordText("c", "i", kDay3, 1, "o"));
        QTest::newRow("empty file") << QByteArray() << QStringList();
        // Half of c remains, with neither its full text nor its ";", and is skipped.
        QTest::newRow("last record cut in the middle") << a + b + c.left(c.size() / 2) << QStringList {"a", "b"};
        QTest::newRow("record under another key")
            << a + oracleRecord(kDefaultKey + 1, recordText("z", "i", kDay2, 1, "o")) + c << QStringList {"a", "c"};
        QTest::newRow("record that is not Base64 of a cipher text") << a + "@@not a record@@;" + c
                                                                    << QStringList {"a", "c"};
        // A plaintext that is no JSON object costs only itself, not the records around it.
        QTest::newRow("readable record that is no JSON object")
            << a + oracleRecord(kDefaultKey, "[1,2],") + c << QStringList {"a", "c"};
        // Only the ";" is missing, the record itself is whole, so b still counts.
        QTest::newRow("no trailing separator") << a + b.chopped(1) << QStringList {"a", "b"};
    }

    void damagedFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        writeAll(logPath(), content);
        OperationLog log;
        Results results(log, this);
        log.selectOperationLog("", "", "", "", OperationLog::OI_NULL, "");
        QTRY_COMPARE_WITH_TIMEOUT(results.arrays.size(), 1, 30000);
        QCOMPARE(users(results.arrays.first()), expected);
        // A query leaves the file byte for byte as it was, even when it skipped records in it.
        QCOMPARE(readAll(logPath()), content);
    }

    // The file is removed after construction because the constructor would create it again.
    // Neither reading nor adding brings it back: both return 0, and no signal is sent. An empty
    // file is different, as it does get an answer with an empty array.
    void missingFile()
    {
        OperationLog log;
        QVERIFY(QFile::remove(logPath()));
        QSignalSpy spy(&log, &OperationLog::operationLogChanged);
        QCOMPARE(log.loadAperationLog("", "", "", "", OperationLog::OI_NULL, ""), 0);
        QCOMPARE(log.addOperationLog("u", "i", kDay1, OperationLog::OI_REGISTER, "i"), 0);
        QVERIFY(!QFile::exists(logPath()));
        QCOMPARE(spy.size(), 0);
    }

    void unwritableFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a folder in its place") << "folder";
        QTest::newRow("a device that takes no bytes") << "full";
        // Root may write in spite of the permission bits, so this row would not fail as expected
        // there.
        if (geteuid() != 0)
            QTest::newRow("read-only file") << "readonly";
    }

    void unwritableFile()
    {
        QFETCH(QString, how);
        // The log is made first, on a normal file; what stands at its path is swapped afterwards,
        // so it is the write that meets the obstacle.
        OperationLog log;
        if (how == "folder") {
            QVERIFY(QFile::remove(logPath()));
            QVERIFY(QDir().mkdir(logPath()));
        } else if (how == "full") {
            QVERIFY(QFile::remove(logPath()));
            // /dev/full can be opened for writing, but each write to it fails as if the disk were
            // full.
            QVERIFY(QFile::link("/dev/full", logPath()));
        } else {
            QVERIFY(QFile::setPermissions(logPath(), QFile::ReadOwner));
        }
        QCOMPARE(log.addOperationLog("u", "i", kDay1, OperationLog::OI_REGISTER, "i"), 0);
        // init() removes files only, so the folder has to go here or it would block the next case.
        // Removing the link leaves the device alone.
        if (how == "folder")
            QVERIFY(QDir().rmdir(logPath()));
        else
            QVERIFY(QFile::remove(logPath()));
    }

    // A record that only partly reached the disk is taken back, so the next one stays readable.
    void partialWriteIsTakenBack()
    {
        OperationLog log;
        QCOMPARE(log.addOperationLog("a", "i", kDay1, OperationLog::OI_REGISTER, "i"), 1);
        const QByteArray before = readAll(logPath());

        struct rlimit saved;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going over the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // turns into an ordinary write error that the log can handle.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tight = saved;
        // Leaves room for 10 more bytes, fewer than a record needs, so the write stops part-way.
        // Only the soft limit is lowered; the hard one stays, which allows raising it again
        // without privileges.
        tight.rlim_cur = rlim_t(before.size() + 10);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        const int result = log.addOperationLog("b", "i", kDay2, OperationLog::OI_CALL, "peer");
        // Limit and handler are restored before the first check, because a failing check returns
        // at once and would leave the rest of the run under the tight limit.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(result, 0);
        QCOMPARE(readAll(logPath()), before);
        QCOMPARE(log.addOperationLog("c", "i", kDay3, OperationLog::OI_CALL, "peer"), 1);
        QSignalSpy spy(&log, &OperationLog::operationLogChanged);
        QCOMPARE(log.loadAperationLog("", "", "", "", OperationLog::OI_NULL, ""), 1);
        // Had the bytes of b stayed, the record of c would have been joined to them with no ";"
        // between, and c would be lost as well.
        QCOMPARE(users(spy.first().first().toJsonArray()), QStringList({"a", "c"}));
    }

    // The page asks again before the first answer came: both answers arrive, in the order asked.
    void queriesBackToBackAnswerInOrder()
    {
        OperationLog log;
        // Odd numbers go to "odd" and even ones to "even", so 200 records give 100 for each query.
        for (int i = 0; i < 200; ++i)
            QCOMPARE(log.addOperationLog(i % 2 ? "odd" : "even", "i", kDay1, OperationLog::OI_CALL, "o"), 1);
        Results results(log, this);
        log.selectOperationLog("odd", "", "", "", OperationLog::OI_NULL, "");
        log.selectOperationLog("even", "", "", "", OperationLog::OI_NULL, "");
        log.selectOperationLog("nobody", "", "", "", OperationLog::OI_NULL, "");
        QTRY_COMPARE_WITH_TIMEOUT(results.arrays.size(), 3, 60000);
        QCOMPARE(results.arrays.at(0).size(), 100);
        QCOMPARE(results.arrays.at(0).first().toObject().value("user").toString(), QString("odd"));
        QCOMPARE(results.arrays.at(1).size(), 100);
        QCOMPARE(results.arrays.at(1).first().toObject().value("user").toString(), QString("even"));
        // A query that matches nothing is still answered, with an empty array; a page waiting for
        // its result depends on that.
        QCOMPARE(results.arrays.at(2).size(), 0);
    }

    // Going away while a query runs: the query finishes (or never starts) before the object is gone.
    void destroyedWhileQuerying()
    {
        // On the heap so that it can be deleted while queries may be pending. The 500 records give
        // the first one some work, and the second is asked before it was answered. No comparison
        // follows: the test passes when the deletion returns and nothing crashes.
        auto *log = new OperationLog;
        for (int i = 0; i < 500; ++i)
            QCOMPARE(log->addOperationLog("u", "i", kDay1, OperationLog::OI_CALL, "o"), 1);
        log->selectOperationLog("", "", "", "", OperationLog::OI_NULL, "");
        log->selectOperationLog("", "", "", "", OperationLog::OI_NULL, "");
        delete log;
    }

    // A key may be decimal or hexadecimal with 0x, and the second row needs more than 32 bits. A
    // value that is no number, or a file without the setting, leaves the built-in key in force.
    void installationKey_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<quint64>("key");
        QTest::newRow("decimal") << QByteArray("OPERATION_LOG_KEY=123456789\n") << quint64(123456789);
        QTest::newRow("hexadecimal") << QByteArray("OPERATION_LOG_KEY=0x0123456789ABCDEF\n")
                                     << quint64(0x0123456789ABCDEFULL);
        QTest::newRow("not a number") << QByteArray("OPERATION_LOG_KEY=secret\n") << quint64(kDefaultKey);
        QTest::newRow("other settings only") << QByteArray("[Config]\nNeedInit=false\n") << quint64(kDefaultKey);
    }

    // The key of installConfig.ini writes records the built-in key cannot read.
    void installationKey()
    {
        QFETCH(QByteArray, setting);
        QFETCH(quint64, key);
        writeInstallKey(setting);
        {
            OperationLog log;
            QCOMPARE(log.addOperationLog("u", "i", kDay1, OperationLog::OI_REGISTER, "i"), 1);
        }
        const QList<QByteArray> plains = oracleRead(key, readAll(logPath()));
        QCOMPARE(plains.size(), 1);
        QVERIFY(plains.first().startsWith(R"({"IMS_Id":"i","oper_instr":1,)"));

        // The file goes before the second log is made, so that log works with the built-in key on
        // the same records.
        QFile::remove(m_installFolder.filePath("installConfig.ini"));
        OperationLog builtIn;
        QSignalSpy spy(&builtIn, &OperationLog::operationLogChanged);
        // Loading still returns 1 when no record could be deciphered: the result tells that the
        // file was read, not that something was found. The fallback rows find their one record,
        // the configured keys none.
        QCOMPARE(builtIn.loadAperationLog("", "", "", "", OperationLog::OI_NULL, ""), 1);
        QCOMPARE(spy.first().first().toJsonArray().size(), key == kDefaultKey ? 1 : 0);
    }

    // What the pages do: register on sign-in with the enumeration by name, then open the log page
    // with an empty text as instruction, and read the answer under the name jsonArray.
    void fromQml()
    {
        // The types have to be registered before the component is compiled, or its import fails.
        QmlBoundary::registerTypes();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The handler reads the signal's parameter by name, so renaming jsonArray in OperationLog
        // breaks the pages. The end bound equals the time of the record just added, which is found
        // because bounds are inclusive. The start values -1 and null show whether the calls ran
        // and an answer came.
        component.setData(R"(
            import QtQuick 2.15
            import com.korvane.softphone 1.0
            OperationLog {
                property int added: -1
                property var received: null
                onOperationLogChanged: received = jsonArray
                Component.onCompleted: {
                    added = addOperationLog("13800000001", "ims1", "2026.03.01 10:00:00",
                                            OperationLog.OI_REGISTER, "ims1")
                    selectOperationLog("", "", "2026.02.26 10:00:00", "2026.03.01 10:00:00", "", "")
                }
            })",
                          QUrl("qrc:/operationlog.qml"));
        QScopedPointer<QObject> page(component.create());
        QVERIFY2(page, qPrintable(component.errorString()));
        QCOMPARE(page->property("added").toInt(), 1);
        // Answers arrive through the event loop, so the property stays null until the wait has let
        // it run.
        QTRY_VERIFY_WITH_TIMEOUT(!page->property("received").isNull(), 30000);
        const QVariantList received = page->property("received").toList();
        QCOMPARE(received.size(), 1);
        const QVariantMap record = received.first().toMap();
        QCOMPARE(record.value("user").toString(), QString("13800000001"));
        QCOMPARE(record.value("oper_instr").toInt(), 1);
    }
};

FD_TEST_MAIN(TestOperationLog)
#include "tst_operationlog.moc"
