/*
 * Checks the phone number and address helpers against fixed inputs and exact results. The methods
 * ending in _data fill a table, and Qt Test runs the method of the same name once for each row, so
 * the column names must match in both. The tests keep no state between them and touch no network,
 * so their order does not matter.
 */
#include "TestEnvironment.h"

#include "phone/phonenumutil.h"
#include "phone/utils.h"

#include <QtTest>

class TestPhoneUtils : public QObject
{
    Q_OBJECT

private slots:
    void filterCountryCode_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("expected");
        // The prefix is cut from the front: three characters go from "+8613800000000" and the
        // eleven digits stay.
        QTest::newRow("+86") << "+8613800000000"
                             << "13800000000";
        QTest::newRow("086") << "08613800000000"
                             << "13800000000";
        // "086" also occurs here, but from the second character, so nothing is cut: the match has
        // to be at the start.
        QTest::newRow("0086 kept") << "008613800000000"
                                   << "008613800000000";
        // An "@" marks an address, which keeps its "+86".
        QTest::newRow("sip address kept") << "+861001@host"
                                          << "+861001@host";
        // A prefix with nothing behind it leaves an empty string.
        QTest::newRow("+86 alone") << "+86"
                                   << "";
        QTest::newRow("inner +86 kept") << "1+86"
                                        << "1+86";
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
        // Without an "@" the whole input serves as user, resource and bareJid, the domain stays
        // empty, and matched tells the caller that it was no full address.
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
        // The space before "<" stays in the display name.
        QTest::newRow("display name") << "Ann <sip:1001@host>"
                                      << "Ann "
                                      << "1001"
                                      << "host" << true;
        // Parameters are not split off: they stay part of the host.
        QTest::newRow("bare") << "sip:1001@host;transport=udp"
                              << ""
                              << "1001"
                              << "host;transport=udp" << true;
        // A user made of letters is refused, and the parts stay empty.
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
        // In the "bare" row the uri is "1001@host;transport=udp", so the parameters are carried
        // into it as well.
        if (url.valid)
            QCOMPARE(url.uri, url.user + "@" + url.host);
    }

    void filterSipAddr()
    {
        // The cut is at the first "@", not the last.
        QCOMPARE(Utils::filterSipAddr("a@b@c"), QString("a"));
        QCOMPARE(Utils::filterSipAddr("Ann <sip:1001@host>"), QString("1001"));
        QCOMPARE(Utils::filterSipAddr("1003"), QString("1003"));
        // The "@" inside the quoted display name must not be taken for the address's own.
        QCOMPARE(Utils::filterSipAddr("\"ann@corp\" <sip:1004@host>"), QString("1004"));
        // This variant keeps the host but drops what follows ">".
        QCOMPARE(Utils::filterSipAddrWithAt("Ann <sip:1001@host>;tag=1"), QString("1001@host"));
        // A missing ">" is tolerated: the address then runs to the end.
        QCOMPARE(Utils::filterSipAddrWithAt("<sip:1001@host"), QString("1001@host"));
        QCOMPARE(Utils::filterSipAddrWithAt("1001@host"), QString("1001@host"));
    }
};

FD_TEST_MAIN(TestPhoneUtils)
#include "tst_phoneutils.moc"
