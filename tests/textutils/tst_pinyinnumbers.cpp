/*
 * Checks the program's text helpers: pinyin initials of Chinese text, removal of the country code
 * from phone numbers, and the splitting of IM and SIP addresses. Most checks are data driven:
 * QtTest runs a slot once for each row its "_data" partner adds, and the names and types of the
 * columns must match what the slot fetches. The expected values also pin down what happens to
 * input that does not match.
 */
#include "TestEnvironment.h"

#include "database/PinyinInitials.h"
#include "phone/phonenumutil.h"
#include "phone/utils.h"

#include <QtTest>

class TestPinyinNumbers : public QObject
{
    Q_OBJECT

private slots:
    void tableHoldsOneLowerCaseLetterPerIdeograph()
    {
        // U+4E00 to U+9FA5 inclusive is 0x9FA5 - 0x4E00 + 1 = 20902 characters. The table is
        // indexed by offset from U+4E00, so one letter too few or too many would shift what
        // follows it.
        QCOMPARE(int(qstrlen(kPinyinInitials)), 20902);
        for (int i = 0; i < kPinyinInitialsCount; ++i) {
            const char c = kPinyinInitials[i];
            // No pinyin syllable begins with i or v. On failure the message turns the index back
            // into a code point: index 45 is U+4e2d.
            QVERIFY2(c >= 'a' && c <= 'z' && c != 'i' && c != 'v',
                     qPrintable(QStringLiteral("U+%1 -> %2").arg(0x4E00 + i, 0, 16).arg(c)));
        }
    }

    void anchors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("initials");
        // U+4E00, index 0; together with the "last" row, U+9FA5 at index 20901, it pins both ends
        // of the table.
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
        // The leading :: reaches the program's function; without it the name would find this
        // class's own slot, which takes no argument.
        QTEST(::getPinyin1Astr(text), "initials");
    }

    void getPinyin1Astr_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Only the ideographs change; Latin letters keep their case and digits stay.
        QTest::newRow("mixed") << QString::fromUtf8("张San3李") << "zSan3l";
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("outside the range") << QString::fromUtf8("㐀々ａ!") << QString::fromUtf8("㐀々ａ!");
        // The neighbours just outside the table, one below U+4E00 and one above U+9FA5: a bound
        // off by one would read past its ends.
        QTest::newRow("below and above") << QString(QChar(0x4DFF)) + QChar(0x9FA6)
                                         << QString(QChar(0x4DFF)) + QChar(0x9FA6);
        // The emoji is two UTF-16 units, neither in the table's range, so both pass through and
        // the pair stays whole.
        QTest::newRow("surrogates kept") << QString::fromUtf8("😀中") << QString::fromUtf8("😀z");
    }

    void getPinyin1Astr()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString result = ::getPinyin1Astr(text);
        QCOMPARE(result, expected);
        // One unit out for each unit in, so a position in the initials is the same position in the
        // text.
        QCOMPARE(result.size(), text.size());
    }

    void filterCountryCode_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("expected");
        QTest::newRow("+86") << "+8613800000000"
                             << "13800000000";
        // Three characters go, "086", just as with "+86".
        QTest::newRow("086") << "08613800000000"
                             << "13800000000";
        // This begins with "008", not "086", so nothing is removed.
        QTest::newRow("0086 kept") << "008613800000000"
                                   << "008613800000000";
        // A string with a host part is left whole although it starts with +86.
        QTest::newRow("sip address kept") << "+861001@host"
                                          << "+861001@host";
        // Nothing remains after the prefix, and the result is empty rather than the input.
        QTest::newRow("+86 alone") << "+86"
                                   << "";
        QTest::newRow("inner +86 kept") << "1+86"
                                        << "1+86";
        // Only the prefix is cut: the space behind it now leads the result.
        QTest::newRow("spaces kept") << "+86 138 0000"
                                     << " 138 0000";
    }

    void filterCountryCode()
    {
        QFETCH(QString, number);
        QTEST(PhoneNumUtil::filterCountryCode(number), "expected");
    }

    void parseImAddr_data()
    {
        QTest::addColumn<QString>("addr");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("bareJid");
        QTest::addColumn<bool>("matched");
        QTest::newRow("full") << "u1@imhost/pc"
                              << "u1"
                              << "imhost"
                              << "pc"
                              << "u1@imhost" << true;
        QTest::newRow("bare") << "room1@conference.host"
                              << "room1"
                              << "conference.host"
                              << ""
                              << "room1@conference.host" << true;
        // Without "@" the whole input lands in user, resource and bareJid while domain stays
        // empty, so a filled field does not prove a match; matched does.
        QTest::newRow("no at") << "u1"
                               << "u1"
                               << ""
                               << "u1"
                               << "u1" << false;
        QTest::newRow("quote") << "o'neil@host"
                               << "o'neil"
                               << "host"
                               << ""
                               << "o'neil@host" << true;
    }

    void parseImAddr()
    {
        QFETCH(QString, addr);
        const IM_url url = Utils::parseImAddr(addr);
        // The input comes back unchanged, also when the address did not match.
        QCOMPARE(url.input, addr);
        QTEST(url.user, "user");
        QTEST(url.domain, "domain");
        QTEST(url.resource, "resource");
        QTEST(url.bareJid, "bareJid");
        QTEST(url.matched, "matched");
    }

    void parseSipAddr_data()
    {
        QTest::addColumn<QString>("addr");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("valid");
        // The display name is everything before "<", its trailing space included.
        QTest::newRow("display name") << "Ann <sip:1001@host>"
                                      << "Ann "
                                      << "1001"
                                      << "host" << true;
        // Without angle brackets the host runs to the end, parameters and all.
        QTest::newRow("bare") << "sip:1001@host;transport=udp"
                              << ""
                              << "1001"
                              << "host;transport=udp" << true;
        // A user made of letters is refused, and each part stays empty.
        QTest::newRow("letters") << "<sip:alice@host>"
                                 << ""
                                 << ""
                                 << "" << false;
        QTest::newRow("tel") << "Bob<tel:1002@host>"
                             << "Bob"
                             << "1002"
                             << "host" << true;
    }

    void parseSipAddr()
    {
        QFETCH(QString, addr);
        const SIP_url url = Utils::parseSipAddr(addr);
        QCOMPARE(url.input, addr);
        QTEST(url.displayName, "displayName");
        QTEST(url.user, "user");
        QTEST(url.host, "host");
        QTEST(url.valid, "valid");
        // The uri has neither scheme nor display name: "Ann <sip:1001@host>" gives "1001@host". It
        // is compared only for a valid address.
        if (url.valid)
            QCOMPARE(url.uri, url.user + "@" + url.host);
    }

    void filterSipAddr()
    {
        // The cut is at the first "@", not the last.
        QCOMPARE(Utils::filterSipAddr("a@b@c"), QString("a"));
        QCOMPARE(Utils::filterSipAddr("Ann <sip:1001@host>"), QString("1001"));
        QCOMPARE(Utils::filterSipAddr("1003"), QString("1003"));
        // This variant keeps the host but drops the ">" and what follows. The next two inputs show
        // that a missing ">" or a missing scheme still gives "1001@host".
        QCOMPARE(Utils::filterSipAddrWithAt("Ann <sip:1001@host>;tag=1"), QString("1001@host"));
        QCOMPARE(Utils::filterSipAddrWithAt("<sip:1001@host"), QString("1001@host"));
        QCOMPARE(Utils::filterSipAddrWithAt("1001@host"), QString("1001@host"));
    }
};

// The class is declared in a .cpp file, so its moc output has to be included here, after the class
// definition.
FD_TEST_MAIN(TestPinyinNumbers)
#include "tst_pinyinnumbers.moc"
