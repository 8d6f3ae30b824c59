/*
 * Checks that LanguageManage picks, stores and applies the interface language. A manager installs
 * its translation when it is constructed, from the stored choice or else from the default QLocale,
 * and the tests look at the result both through QCoreApplication::translate() and through the
 * manager's JSON list. The config file, the default locale and the installed translations are
 * shared by the process, so init() resets the first two and each test then builds its own manager.
 */
#include "TestEnvironment.h"

#include "softphonemanager/languagemanage.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

namespace {
// The source text is itself simplified Chinese, so getting it back unchanged means that no
// translation is active for it.
QString followSystemText()
{
    return QCoreApplication::translate("LanguageManage", "跟随系统");
}

QString configFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/config.ini");
}

// Text that does not parse gives an empty array, and reading a row from that yields an empty name,
// so a broken list fails a comparison instead of crashing the test.
QJsonArray languages(LanguageManage &manager)
{
    return QJsonDocument::fromJson(manager.getLanguagesJson().toUtf8()).object().value("languages").toArray();
}
} // namespace

class TestLanguageManage : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QFile::remove(configFile());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void followsSystemWithoutStoredChoice_data()
    {
        QTest::addColumn<QLocale>("system");
        QTest::addColumn<QString>("shown");
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedKingdom) << "Follow system";
        QTest::newRow("traditional Chinese")
            << QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan) << "跟隨系統";
        QTest::newRow("simplified Chinese")
            << QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China) << "跟随系统";
        // Languages without a translation, here German and the C locale, show the source text.
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "跟随系统";
        QTest::newRow("C") << QLocale::c() << "跟随系统";
    }

    void followsSystemWithoutStoredChoice()
    {
        QFETCH(QLocale, system);
        // Has to precede the manager, whose constructor evaluates the default locale.
        QLocale::setDefault(system);
        LanguageManage manager;
        // The stored type stays the "follow system" code in every row; only the text shown for it
        // changes.
        QCOMPARE(manager.languageType(), QStringLiteral("跟随系统"));
        QTEST(followSystemText(), "shown");
        QTEST(languages(manager).at(0).toObject().value("name").toString(), "shown");
    }

    void choosingSimplifiedChineseRemovesTranslation()
    {
        LanguageManage manager;
        // The en_US locale from init() has loaded the English translation, so there is something
        // for the next step to remove.
        QCOMPARE(followSystemText(), QStringLiteral("Follow system"));
        QSignalSpy changed(&manager, &LanguageManage::languageChange);
        manager.setLanguageType(QStringLiteral("简体中文"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(followSystemText(), QStringLiteral("跟随系统"));

        // The choice is stored and read back by the next start.
        QSettings settings(configFile(), QSettings::IniFormat);
        QCOMPARE(settings.value("LanguageManage/Language").toString(), QStringLiteral("简体中文"));
        // A second manager stands for the next program start, as it can learn the choice only from
        // the file.
        LanguageManage next;
        QCOMPARE(next.languageType(), QStringLiteral("简体中文"));
    }

    void firstRowFollowsTheLanguage()
    {
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China));
        LanguageManage manager;
        QJsonArray rows = languages(manager);
        QCOMPARE(rows.size(), 4);
        // The codes are what is stored and passed to setLanguageType(), the names are what is
        // shown. For the first two rows both are the same Chinese text.
        const QStringList codes {"跟随系统", "简体中文", "zh_TW", "en_US"};
        const QStringList names {"跟随系统", "简体中文", "繁体中文", "English"};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(rows.at(i).toObject().value("language").toString(), codes.at(i));
            QCOMPARE(rows.at(i).toObject().value("name").toString(), names.at(i));
        }

        // Row 0 is worded in the language now active, so the list has to be fetched again after
        // each change.
        manager.setLanguageType(QStringLiteral("zh_TW"));
        QCOMPARE(languages(manager).at(0).toObject().value("name").toString(), QStringLiteral("跟隨系統"));
        manager.setLanguageType(QStringLiteral("en_US"));
        QCOMPARE(languages(manager).at(0).toObject().value("name").toString(), QStringLiteral("Follow system"));
        QCOMPARE(manager.getLanguageTypeName(QStringLiteral("en_US")), QStringLiteral("English"));
        QCOMPARE(manager.getLanguageTypeName(QStringLiteral("fr_FR")), QStringLiteral("unknown"));
    }

    void configFileHelpers()
    {
        const QString file
            = QDir::temp().filePath(QStringLiteral("fd-language-%1.ini").arg(QCoreApplication::applicationPid()));
        QString value = QStringLiteral("kept");
        // An empty file name or an empty key is refused with false, and a refused write creates
        // nothing.
        QVERIFY(!LanguageManage::readConfigFile(QString(), "Language", value, "LanguageManage"));
        QVERIFY(!LanguageManage::writeConfigFile(file, QString(), value, "LanguageManage"));
        // Reading still succeeds here although the file does not exist yet, so true does not mean
        // that a value was found.
        QVERIFY(LanguageManage::readConfigFile(file, "Language", value, "LanguageManage"));
        QCOMPARE(value, QStringLiteral("kept")); // a missing key leaves the value alone
        QString written = QStringLiteral("en_US");
        QVERIFY(LanguageManage::writeConfigFile(file, "Language", written, QString()));
        // The value variable still holds "kept", so "en_US" can only come from the file. An empty
        // group is allowed as long as writing and reading agree on it.
        QVERIFY(LanguageManage::readConfigFile(file, "Language", value, QString()));
        QCOMPARE(value, QStringLiteral("en_US"));
        QFile::remove(file);
    }
};

FD_TEST_MAIN(TestLanguageManage)
#include "tst_languagemanage.moc"
