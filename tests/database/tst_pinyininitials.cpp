/*
 * Checks the table of pinyin initials and the function that replaces each Chinese ideograph of a
 * text with the first letter of its reading. One test walks the table itself, the others go
 * through getPinyin1Astr() with rows supplied by their _data slots. The rule behind the expected
 * values is that characters outside U+4E00 to U+9FA5 pass through unchanged and the length stays
 * the same.
 */
#include "TestEnvironment.h"

#include "database/PinyinInitials.h"

#include <QtTest>

class TestPinyinInitials : public QObject
{
    Q_OBJECT

private slots:
    void tableHoldsOneLowerCaseLetterPerIdeograph()
    {
        // U+4E00 to U+9FA5 is 0x51A6, or 20902, characters, so an entry's index is its code point
        // minus 0x4E00.
        QCOMPARE(int(qstrlen(kPinyinInitials)), 20902);
        for (int i = 0; i < kPinyinInitialsCount; ++i) {
            const char c = kPinyinInitials[i];
            // No pinyin syllable starts with i or v.
            QVERIFY2(c >= 'a' && c <= 'z' && c != 'i' && c != 'v',
                     qPrintable(QStringLiteral("U+%1 -> %2").arg(0x4E00 + i, 0, 16).arg(c)));
        }
    }

    void anchors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("initials");
        QTest::newRow("yi") << QString::fromUtf8("一") << "y";
        QTest::newRow("ding") << QString::fromUtf8("丁") << "d";
        QTest::newRow("zhong") << QString::fromUtf8("中") << "z";
        QTest::newRow("guo") << QString::fromUtf8("国") << "g";
        QTest::newRow("chen") << QString::fromUtf8("陈") << "c";
        QTest::newRow("last") << QString::fromUtf8("龥") << "y";
        // Readings written with tone marks on the first letter, and one without any Mandarin reading.
        QTest::newRow("e") << QString::fromUtf8("饿") << "e";
        QTest::newRow("o") << QString::fromUtf8("哦") << "o";
        QTest::newRow("n") << QString::fromUtf8("嗯") << "n";
        QTest::newRow("m") << QString::fromUtf8("呣") << "m";
        QTest::newRow("decagram") << QString::fromUtf8("兙") << "s";
    }

    void anchors()
    {
        QFETCH(QString, text);
        // The leading :: is needed because the slot of the same name hides the global function.
        QTEST(::getPinyin1Astr(text), "initials");
    }

    void getPinyin1Astr_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mixed") << QString::fromUtf8("张San3李") << "zSan3l";
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("outside the range") << QString::fromUtf8("㐀々ａ!") << QString::fromUtf8("㐀々ａ!");
        // The direct neighbours of the table's range, where an index off by one would read outside
        // it.
        QTest::newRow("below and above") << QString(QChar(0x4DFF)) + QChar(0x9FA6)
                                         << QString(QChar(0x4DFF)) + QChar(0x9FA6);
        QTest::newRow("surrogates kept") << QString::fromUtf8("😀中") << QString::fromUtf8("😀z");
    }

    void getPinyin1Astr()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString result = ::getPinyin1Astr(text);
        QCOMPARE(result, expected);
        QCOMPARE(result.size(), text.size());
    }
};

FD_TEST_MAIN(TestPinyinInitials)
#include "tst_pinyininitials.moc"
