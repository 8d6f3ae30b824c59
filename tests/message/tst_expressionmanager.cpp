// The emoticon table: names to pictures and back, and the pictures the program carries.

#include "TestEnvironment.h"

#include "message/expressionmanager.h"

#include <QImage>
#include <QSet>
#include <QtTest>

// Checks the table between bracketed emoticon names and picture urls in both directions, then by
// index. The data rows sample single entries and near misses, while everyPictureLoads() walks the
// indexes from 0 to kCount - 1. Each test makes its own table, so none depends on another's run.
class TestExpressionManager : public QObject
{
    Q_OBJECT

private slots:
    void lookups_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::newRow("smile") << QString::fromUtf8("[微笑]") << "qrc:/Facenew/1.png";
        QTest::newRow("first") << QString::fromUtf8("[呕吐]") << "qrc:/Facenew/0.png";
        QTest::newRow("last") << QString::fromUtf8("[苹果]") << "qrc:/Facenew/57.png";
        QTest::newRow("runner") << QString::fromUtf8("[女运动员]") << "qrc:/Facenew/41.png";
    }

    void lookups()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        const ExpressionManager table;
        QCOMPARE(table.getEmotionUrl(name), url);
        QCOMPARE(table.getEmotionName(url), name);
    }

    void onlyExactFormsMatch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("no brackets") << QString::fromUtf8("微笑");
        QTest::newRow("spaces") << QString::fromUtf8(" [微笑]");
        QTest::newRow("url without scheme") << "/Facenew/1.png";
        QTest::newRow("resource path") << ":/Facenew/1.png";
        QTest::newRow("empty") << QString();
    }

    void onlyExactFormsMatch()
    {
        QFETCH(QString, text);
        const ExpressionManager table;
        // Each text goes through both lookups, so a name in the wrong form must not be taken for a
        // url either; no match gives an empty string.
        QCOMPARE(table.getEmotionUrl(text), QString());
        QCOMPARE(table.getEmotionName(text), QString());
    }

    void indexes()
    {
        const ExpressionManager table;
        QCOMPARE(table.getEmotionUrl(0), QStringLiteral("qrc:/Facenew/0.png"));
        // The valid range is 0 to kCount - 1; one step outside either end gives an empty url.
        QCOMPARE(table.getEmotionUrl(-1), QString());
        QCOMPARE(table.getEmotionUrl(ExpressionManager::kCount), QString());
    }

    void everyPictureLoads()
    {
        const ExpressionManager table;
        QSet<QString> names;
        for (int i = 0; i < ExpressionManager::kCount; ++i) {
            const QString url = table.getEmotionUrl(i);
            names.insert(table.getEmotionName(url));
            const QImage image(url.mid(3)); // "qrc:/Facenew/N.png" is ":/Facenew/N.png" to QImage
            QVERIFY2(!image.isNull(), qPrintable(url));
            QVERIFY(image.width() >= 32 && image.height() >= 32);
        }
        // Names were found from their urls, so two pictures sharing a name, or a url listed twice,
        // would leave the set smaller than kCount.
        QCOMPARE(names.size(), ExpressionManager::kCount);
    }
};

FD_TEST_MAIN(TestExpressionManager)
#include "tst_expressionmanager.moc"
