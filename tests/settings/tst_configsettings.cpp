/*
 * Exercises ConfigSettings and compares what it leaves in its JSON file with what its list model
 * shows. The file is removed before each test, so a test either writes a fixture first or lets the
 * constructor write the defaults; a fixture has to be in place before the object is made. The
 * tests cover nested objects flattened to dotted keys, JSON types kept on writing, a write that
 * fails, and folders wiped without following links out of them.
 */
#include "TestEnvironment.h"

#include "settings/ConfigModelList.h"
#include "settings/ConfigModelStr.h"
#include "settings/ConfigSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {
// The list and the null get no row in the model. In b, z is written before A, so the sorted order
// differs from the written one. The seven-digit numbers catch output cut to six digits, such as
// 1.23457e+06 for 1234567.
const QByteArray kFixture = R"({
    "b": {"z": "zed", "A": "upper"},
    "flag": true,
    "list": [1, "two", {"x": 3}],
    "nothing": null,
    "big": 1234567,
    "million": 1500000,
    "half": 0.5,
    "third": 0.3333333333333333,
    "neg": -42
})";

QString dataPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

void writeFixture(const QByteArray &bytes = kFixture)
{
    QDir().mkpath(dataPath());
    QFile file(ConfigSettings::getFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened and content that is no JSON object both give an empty object.
QJsonObject readFile()
{
    QFile file(ConfigSettings::getFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Each model row holds a ConfigModelStr pointer under the first user role. Keys and values are
// appended in model order, so the two lists match by index.
QStringList rows(ConfigSettings &settings, QStringList *values = nullptr)
{
    QStringList keys;
    ConfigModelList *model = settings.getModel();
    for (int i = 0; i < model->rowCount(); ++i) {
        auto *row = model->data(model->index(i), Qt::UserRole + 1).value<ConfigModelStr *>();
        keys << row->key();
        if (values)
            *values << row->value();
    }
    return keys;
}
} // namespace

class TestConfigSettings : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row too, so no row sees the file of the one before.
    void init()
    {
        QFile::remove(ConfigSettings::getFilePath());
    }

    void firstStartWritesTheDefaults()
    {
        ConfigSettings settings;
        const QJsonObject file = readFile();
        QVERIFY(!file.isEmpty());
        const QStringList keys = rows(settings);
        QVERIFY(keys.contains(QStringLiteral("Config.Call.voiceLevel.rxLevel")));
        QVERIFY(keys.contains(QStringLiteral("Config.Call.voiceLevel.txLevel")));
        QStringList sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(keys, sorted);
        QVERIFY(!settings.getValue(QStringLiteral("Config.Call.voiceLevel.rxLevel")).isEmpty());
    }

    void flattensToSortedDottedKeys()
    {
        writeFixture();
        ConfigSettings settings;
        QStringList values;
        const QStringList keys = rows(settings, &values);
        // The object b gives one row for each member, and true is shown as 1.
        QCOMPARE(keys, (QStringList {"b.A", "b.z", "big", "flag", "half", "million", "neg", "third"}));
        QCOMPARE(values, (QStringList {"upper", "zed", "1234567", "1", "0.5", "1500000", "-42", "0.3333333333333333"}));
        // An array reads as an empty string, just like a key that does not exist.
        QCOMPARE(settings.getValue(QStringLiteral("list")), QString());
        QCOMPARE(settings.getValue(QStringLiteral("missing")), QString());
    }

    void writesKeepTheType_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // For a nested key this is the top-level object around it: a change to b.z is expected as
        // a new value of the whole of b.
        QTest::addColumn<QString>("member"); // where the change lands; empty: nothing changes
        QTest::addColumn<QJsonValue>("expected");
        QTest::newRow("0 is false") << "flag" << "0" << "flag" << QJsonValue(false);
        QTest::newRow("the word true is false") << "flag" << "true" << "flag" << QJsonValue(false);
        QTest::newRow("number") << "half" << "12" << "half" << QJsonValue(12);
        // Text that is no number still changes the member, to 0.
        QTest::newRow("not a number") << "half" << "abc" << "half" << QJsonValue(0);
        QTest::newRow("nested string") << "b.z" << "new" << "b" << QJsonValue(QJsonObject {{"z", "new"}, {"A", "upper"}});
        QTest::newRow("unknown key") << "b.q" << "x" << "" << QJsonValue();
        QTest::newRow("unknown top key") << "nope" << "x" << "" << QJsonValue();
        QTest::newRow("empty key") << "" << "x" << "" << QJsonValue();
        // The trailing dot leaves an empty member name below b, which matches nothing.
        QTest::newRow("object itself") << "b." << "x" << "" << QJsonValue();
        QTest::newRow("array member") << "list" << "x" << "" << QJsonValue();
    }

    void writesKeepTheType()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, member);
        QFETCH(QJsonValue, expected);
        writeFixture();
        // The expected document is the whole fixture with one member replaced, so a write that
        // disturbs another member fails as well.
        QJsonObject expectedDoc = QJsonDocument::fromJson(kFixture).object();
        if (!member.isEmpty())
            expectedDoc.insert(member, expected);

        ConfigSettings settings;
        QSignalSpy changed(&settings, &ConfigSettings::modelChanged);
        settings.setValue(key, value);
        // The signal comes once even for an unknown key that changes nothing.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(readFile(), expectedDoc);
        QCOMPARE(readFile().value("list"), QJsonDocument::fromJson(kFixture).object().value("list"));
        // A second object loads the file from disk; its keys must match those the first one holds
        // in memory.
        ConfigSettings reread;
        QCOMPARE(rows(reread), rows(settings));
    }

    void oneWritesTrueAndNumbersStayExact()
    {
        writeFixture(R"({"flag": false, "n": 0})");
        ConfigSettings settings;
        settings.setValue(QStringLiteral("flag"), QStringLiteral("1"));
        settings.setValue(QStringLiteral("n"), QStringLiteral("1234567"));
        QCOMPARE(readFile().value("flag"), QJsonValue(true));
        // Were the text 1.23457e+06, saving it again below would turn 1234567 into 1234570.
        QCOMPARE(settings.getValue(QStringLiteral("n")), QStringLiteral("1234567"));
        // Writing back what the list shows keeps the value.
        settings.setValue(QStringLiteral("n"), settings.getValue(QStringLiteral("n")));
        QCOMPARE(readFile().value("n").toDouble(), 1234567.0);
    }

    void reInitRestoresTheDefaults()
    {
        ConfigSettings settings;
        // The file was just written by the constructor, so this is the default document to compare
        // with after the reset.
        const QJsonObject defaults = readFile();
        const QString key = QStringLiteral("Config.Call.voiceLevel.rxLevel");
        settings.setValue(key, QStringLiteral("7"));
        QCOMPARE(settings.getValue(key), QStringLiteral("7"));
        settings.reInit();
        QCOMPARE(readFile(), defaults);
        // The new object reads the file and the old one answers from memory; after the reset both
        // must agree.
        QCOMPARE(ConfigSettings().getValue(key), settings.getValue(key));
    }

    void failedWriteKeepsTheOldFile()
    {
        writeFixture();
        ConfigSettings settings;
        const QByteArray before = [] {
            QFile file(ConfigSettings::getFilePath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QVERIFY(!before.isEmpty());

        // Writes past a few bytes fail, whatever the user's rights.
        rlimit saved {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going past the file size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored, the write returns an error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = saved;
        // Only the soft limit drops to 16 bytes. The hard limit stays, so the process may raise
        // the soft one again.
        tiny.rlim_cur = 16;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        settings.setValue(QStringLiteral("b.z"), QStringLiteral("changed"));
        // Restored before the checks, because a failed check leaves the function at once and would
        // keep the limit for the later tests.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QFile file(ConfigSettings::getFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        // The pattern also matches names with something after configs.json, so a temporary file
        // left by the failed write would show up.
        QCOMPARE(QDir(dataPath()).entryList({"configs.json*"}, QDir::Files), QStringList {"configs.json"});
    }

    void wipeStaysInsideTheDataFolder()
    {
        ConfigSettings settings;
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        QVERIFY(QDir().mkpath(outside.filePath("sub")));
        QFile keep(outside.filePath("sub/keep.txt"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        QVERIFY(QDir().mkpath(dataPath() + "/inside"));
        const QString sibling = QFileInfo(dataPath()).absolutePath() + "/Fonedesk2-neighbour";
        QVERIFY(QDir().mkpath(sibling));

        QVERIFY(!settings.cleardata(outside.path()));
        // Starts inside the data folder, but two steps up lead out of it to the neighbour. The
        // path has to be resolved before it is judged.
        QVERIFY(!settings.cleardata(dataPath() + "/inside/../../Fonedesk2-neighbour"));
        QVERIFY(QFile::link(outside.filePath("sub"), dataPath() + "/inside/outsideSub"));
        // With /. at the end the path names the folder behind the link, which lies outside.
        // Without it, as further down, it names the link itself.
        QVERIFY(!settings.cleardata(dataPath() + "/inside/outsideSub/."));
        QVERIFY(QFileInfo(outside.filePath("sub/keep.txt")).isFile());
        QVERIFY(QFileInfo(sibling).isDir());

        // A link that lies inside goes as a link; the folder inside goes whole.
        QVERIFY(settings.cleardata(dataPath() + "/inside/outsideSub"));
        QVERIFY(QFileInfo(outside.filePath("sub/keep.txt")).isFile());
        QVERIFY(settings.cleardata(dataPath() + "/inside"));
        QVERIFY(!QFileInfo::exists(dataPath() + "/inside"));
        // The neighbour lies outside both the data folder and the temporary folder, so it is
        // removed by hand.
        QDir(sibling).removeRecursively();
    }

    void wipeRemovesLinksNotTheirTargets()
    {
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString target = outside.filePath("keep.txt");
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("precious");
        }
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        // Read back instead of reusing the flags set above, since QFileInfo may also report the
        // rights of the current user.
        const QFileDevice::Permissions permissions = QFileInfo(target).permissions();

        ConfigSettings settings;
        QDir data(dataPath());
        QVERIFY(data.mkpath("sub"));
        QVERIFY(QFile::link(outside.path(), data.filePath("sub/dirlink")));
        QVERIFY(QFile::link(target, data.filePath("filelink")));
        // The target does not exist, so QFileInfo::exists() is false for this link. The wipe must
        // find it by listing links, or the folder would not be empty and would stay.
        QVERIFY(QFile::link(data.filePath("gone"), data.filePath("dangling")));

        QVERIFY(settings.cleardata(dataPath()));
        QVERIFY(!QFileInfo::exists(dataPath()));
        QVERIFY(QFileInfo(target).isFile());
        QCOMPARE(QFileInfo(target).permissions(), permissions);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("precious"));

        // The whole wipe leaves no data folder behind either.
        QDir().mkpath(dataPath());
        QVERIFY(QFile::link(outside.path(), QDir(dataPath()).filePath("dirlink")));
        settings.deletdir();
        // The target of the link still exists, so exists() can only be false here if the link
        // itself is gone.
        QVERIFY(!QFileInfo::exists(QDir(dataPath()).filePath("dirlink")));
        QVERIFY(QFileInfo(target).isFile());
    }
};

FD_TEST_MAIN(TestConfigSettings)
#include "tst_configsettings.moc"
