/*
 * Tests the MQTT topic grammar in both directions. Parsing turns a topic into a linked chain of
 * numeric ids and the address inside it; building turns an address and ids into a topic, which is
 * then matched against the ids it came from. The pattern tables behind the grammar are run through
 * the linear matcher, which has to agree with Qt's regular expressions. Further cases fix the
 * greatest topic length and the exact topics used for subscribing and sending.
 */
#include "TestEnvironment.h"
#include "mqttmesaageprotocol.h"
#include "topicpattern.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

using chatwire::MqttMesaageProtocol;
using chatwire::ProtocolHead;

namespace {
// Follows the chain from its first node, which is a member of the protocol object, along next
// until null. A chat topic gives "1,2,22": the root, the kind of topic and the letter.
QString chainOf(const MqttMesaageProtocol &protocol)
{
    QStringList ids;
    for (const ProtocolHead *node = &protocol.head; node; node = node->next)
        ids << QString::number(node->id);
    return ids.join(QLatin1Char(','));
}
} // namespace

class TestTopicGrammar : public QObject
{
    Q_OBJECT

private slots:
    // The chain is the path taken through the tables, from root to letter. In invalid rows chain
    // and jid are left empty and are not compared.
    void parse_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("chain");
        QTest::addColumn<QString>("jid");

        QTest::newRow("chat") << "m/i/u@x/n" << true << "1,2,22"
                              << "u@x";
        QTest::newRow("presence") << "m/i/u@x/d" << true << "1,2,23"
                                  << "u@x";
        QTest::newRow("unknown chat letter") << "m/i/u@x/z" << false << ""
                                             << "";
        // The address takes as much as it can while leaving a last part for the letter, so it is
        // a@b/x and not a@b.
        QTest::newRow("greedy JID") << "m/i/a@b/x/n" << true << "1,2,22"
                                    << "a@b/x";
        // Only the beginning of the last part decides, so nx counts as n, id 22.
        QTest::newRow("letter selected by its start") << "m/i/u@x/nx" << true << "1,2,22"
                                                      << "u@x";
        QTest::newRow("generic message") << "m/hello" << true << "1"
                                         << "";
        QTest::newRow("broadcast notice") << "m/ntc/abc" << true << "1"
                                          << "";
        // Without an @ the chat form does not fit, and the topic falls back to the message root,
        // id 1, with no address. The system root has no such fallback, as the next row shows.
        QTest::newRow("chat without @ is generic") << "m/i/ab/n" << true << "1"
                                                   << "";
        QTest::newRow("bare system") << "s/hello" << false << ""
                                     << "";
        QTest::newRow("friend request") << "s/f/c/u@x/a" << true << "3,8,26"
                                        << "u@x";
        QTest::newRow("friend delete info") << "s/f/i/u@x/d" << true << "3,9,31"
                                            << "u@x";
        // Group notices carry two letters after the address: r selects 20, and c after it adds 10.
        QTest::newRow("group answer") << "s/g/i/r@x/r/c" << true << "3,5,20,10"
                                      << "r@x";
        QTest::newRow("group other notice") << "s/g/i/r@x/o/k" << true << "3,5,21,13"
                                            << "r@x";
        QTest::newRow("group notice, unknown command") << "s/g/i/r@x/r/z" << false << ""
                                                       << "";
        // xx is accepted here and ends in id 11, while an unknown letter in a chat topic makes the
        // whole topic invalid.
        QTest::newRow("group command header row") << "s/g/c/u@x/xx" << true << "3,4,11"
                                                  << "u@x";
        QTest::newRow("history detail") << "s/h/i/u@x/vd" << true << "3,13,42"
                                        << "u@x";
        QTest::newRow("remote desktop answer") << "s/r/i/u@x/b" << true << "3,11,36"
                                               << "u@x";
        QTest::newRow("conference command") << "s/c/c/u@x/anything" << false << ""
                                            << "";
        QTest::newRow("conference info") << "s/c/i/u@x/anything" << false << ""
                                         << "";
        QTest::newRow("other root") << "x/m/i/u@x/n" << false << ""
                                    << "";
        QTest::newRow("empty") << "" << false << ""
                               << "";
        QTest::newRow("several @ and /") << "m/i/a@b/c@d/n" << true << "1,2,22"
                                         << "a@b/c@d";
        // Two parts must remain after the address, r and f, so the greedy address ends at a@b/c.
        QTest::newRow("group notice, greedy JID") << "s/g/i/a@b/c/r/f" << true << "3,5,20,19"
                                                  << "a@b/c";
        QTest::newRow("group notice, @ after its JID") << "s/g/i/a/b@c/r" << false << ""
                                                       << "";
    }

    void parse()
    {
        QFETCH(QString, topic);
        QFETCH(bool, valid);
        QFETCH(QString, chain);
        QFETCH(QString, jid);

        // The UTF-8 buffer is gone after this statement, so the checks below also depend on the
        // object keeping its own copies of topic and address.
        MqttMesaageProtocol protocol(topic.toUtf8().constData());
        QCOMPARE(protocol.valid, valid);
        // Checked for refused topics too: the text is kept even when it does not parse.
        QCOMPARE(QString::fromStdString(protocol.topic), topic);
        if (valid) {
            QCOMPARE(chainOf(protocol), chain);
            QCOMPARE(QString::fromStdString(protocol.jid), jid);
        }
    }

    void reparseReplacesTheChain()
    {
        MqttMesaageProtocol protocol;
        QCOMPARE(protocol.getCmdDescribe(), std::string());
        // This chain has four ids and the next one three, so a node left over from the first parse
        // would show at the end.
        QVERIFY(protocol.fromTopic("s/g/i/r@x/r/c"));
        QVERIFY(protocol.fromTopic("m/i/u@x/n"));
        QCOMPARE(chainOf(protocol), QStringLiteral("1,2,22"));
        // The description strings together one name per id, in chain order.
        QCOMPARE(protocol.getCmdDescribe(), std::string("/MESSAGE/MESSAGE_INFO/MESSAGE_NORMAL"));
        // A failed parse has to clear the flag that the good one before it set.
        QVERIFY(!protocol.fromTopic("s/x"));
        QVERIFY(!protocol.valid);
    }

    // Row and sub are the second and third id of a chain. The root is not given; the builder finds
    // it from the row.
    void build_data()
    {
        QTest::addColumn<QString>("jid");
        QTest::addColumn<uint>("row");
        QTest::addColumn<uint>("sub");
        QTest::addColumn<QString>("topic"); // empty: the build fails

        QTest::newRow("chat") << "u@x" << 2u << 22u << "m/i/u@x/n";
        QTest::newRow("friend request") << "u@x" << 8u << 26u << "s/f/c/u@x/a";
        QTest::newRow("group create") << "r@x" << 4u << 10u << "s/g/c/r@x/c";
        // Letters belong to a row: vd is 39 under row 12, but 42 under row 13 when a history
        // detail is parsed.
        QTest::newRow("history detail") << "u@x" << 12u << 39u << "s/h/c/u@x/vd";
        // 30 is not among the ids of row 8, so the build fails instead of borrowing a letter from
        // another table.
        QTest::newRow("sub-value of another table") << "u@x" << 8u << 30u << "";
        QTest::newRow("conference has no letters") << "u@x" << 6u << 1u << "";
        QTest::newRow("generic row") << "u@x" << 1u << 22u << "";
        // Row 5 needs two ids after it, as in 5,20,10, and only one is passed.
        QTest::newRow("group notice needs two letters") << "r@x" << 5u << 20u << "";
        QTest::newRow("unknown row") << "u@x" << 99u << 22u << "";
        // Builds, but parses only as a generic message.
        QTest::newRow("JID without @") << "ux" << 2u << 22u << "m/i/ux/n";
    }

    void build()
    {
        QFETCH(QString, jid);
        QFETCH(uint, row);
        QFETCH(uint, sub);
        QFETCH(QString, topic);

        MqttMesaageProtocol protocol;
        // The number before the ids tells the variadic call how many follow: two here, three in
        // the match below.
        const bool built = protocol.fromSysProtocol(jid.toUtf8().constData(), 2, row, sub);
        QCOMPARE(built, !topic.isEmpty());
        if (built) {
            QCOMPARE(QString::fromStdString(protocol.topic), topic);
            // The root is taken from the built object because it was no input: 1 for topics under
            // m/, 3 for those under s/.
            QVERIFY(protocol.mactchSysProtocol(3, protocol.head.id, row, sub));
        }
    }

    void chainTest()
    {
        MqttMesaageProtocol chat("m/i/u@x/n");
        QVERIFY(chat.mactchSysProtocol(3, 1u, 2u, 22u));
        QVERIFY(!chat.mactchSysProtocol(3, 1u, 2u, 23u));
        QVERIFY(!chat.mactchSysProtocol(2, 1u, 2u)); // the chain is longer
        QVERIFY(!chat.mactchSysProtocol(3, 1u, 2u, 0u)); // an id of 0 ends the request
        QVERIFY(chat.mactchSysProtocol(4, 1u, 2u, 22u, 7u)); // a shorter chain matches on its ids

        MqttMesaageProtocol notice("m/ntc/x");
        // This chain holds only id 1, so even a request for a chat fits it. The next request
        // begins with 3 and fails at the first id.
        QVERIFY(notice.mactchSysProtocol(3, 1u, 2u, 22u));
        QVERIFY(!notice.mactchSysProtocol(4, 3u, 5u, 20u, 19u));
    }

    // The bound is the longest topic the grammar builds from an address of the longest legal length.
    void longTopics()
    {
        // One byte short of the limit, because the @ put in after 1,023 bytes completes the
        // address.
        const std::string longest(MqttMesaageProtocol::MaxAddressBytes - 1, 'u');
        const std::string address = longest.substr(0, 1023) + "@" + longest.substr(1023);
        QCOMPARE(address.size(), MqttMesaageProtocol::MaxAddressBytes);
        size_t built = 0;
        // Entry 0 of the table holds the index of the last row in its id. Each row is tried with
        // the ids 10 to 42; pairs that do not belong together fail to build and are passed over.
        for (unsigned row = 1; row <= chatwire::protocolHeadALL[0].id; ++row) {
            for (unsigned sub = 10; sub <= 42; ++sub) {
                MqttMesaageProtocol protocol;
                if (protocol.fromSysProtocol(address.c_str(), 2, row, sub))
                    built = std::max(built, protocol.topic.size());
            }
        }
        // Without built > 0 the bound would also hold if not a single topic had been built.
        QVERIFY(built > 0 && built <= MqttMesaageProtocol::MaxTopicBytes);
        // Six bytes stand before the address and six after it, so MaxTopicBytes is MaxAddressBytes
        // plus 12, and a topic of exactly that size still parses.
        const std::string groupNotice = "s/g/i/" + address + "/xx/xx";
        QCOMPARE(groupNotice.size(), MqttMesaageProtocol::MaxTopicBytes);
        MqttMesaageProtocol atBound(groupNotice.c_str());
        QVERIFY(atBound.valid);
        QCOMPARE(atBound.jid, address);

        // One byte more, or the hostile shape of 65,000 "@" under the own subscription: refused.
        MqttMesaageProtocol beyond((groupNotice + "x").c_str());
        QVERIFY(!beyond.valid);
        const std::string hostile = "s/g/i/u@x/" + std::string(65000, '@');
        MqttMesaageProtocol refused(hostile.c_str());
        QVERIFY(!refused.valid);
        QCOMPARE(refused.topic, hostile);
    }

    // The linear matcher takes the same captures as the grammar's regular expressions, on topics
    // full of the characters that decide them.
    void patternsMatchAsTheirExpressions()
    {
        // Pure ASCII, so the byte offsets of the matcher can be compared with the character
        // offsets of QString.
        const char alphabet[] = "@/misgcrfhvdnxo";
        QRandomGenerator random(17);
        std::vector<chatwire::TopicPattern::Capture> captures;
        for (const ProtocolHead *table : {chatwire::protocolHeadALL, chatwire::groupCMDProtocolHead,
                                          chatwire::HistorySubInfoHead}) {
            // Entry 0 has a pattern too, and its id is the last index rather than the count, hence
            // the <=.
            for (unsigned i = 0; i <= table[0].id; ++i) {
                const chatwire::TopicPattern pattern(table[i].pattern);
                const QRegularExpression expression(QString::fromLatin1(table[i].pattern));
                QCOMPARE(pattern.captureCount(), expression.captureCount());
                // The fixed text a pattern begins with, at most six characters and cut before the
                // first bracket: a pattern starting with m/i/( would give m/i/. About half the
                // topics begin with it, since purely random text would seldom get past the start.
                const std::string prefix = std::string(table[i].pattern).substr(0, 6);
                for (int n = 0; n < 3000; ++n) {
                    std::string topic = random.bounded(2) ? prefix.substr(0, prefix.find('(')) : std::string();
                    const int length = random.bounded(14);
                    for (int c = 0; c < length; ++c)
                        topic += alphabet[random.bounded(int(sizeof(alphabet) - 1))];
                    // Anchored at the start but not at the end, so a match may stop before the
                    // topic does, as with the letter in nx.
                    const QRegularExpressionMatch match
                        = expression.match(QString::fromStdString(topic), 0, QRegularExpression::NormalMatch,
                                           QRegularExpression::AnchoredMatchOption);
                    const bool matched = pattern.match(topic.data(), topic.size(), captures);
                    QVERIFY2(matched == match.hasMatch(), (std::string(table[i].pattern) + " on " + topic).c_str());
                    // The captures are read only after a match. In QRegularExpression group 0 is
                    // the whole match, so its group k corresponds to captures[k - 1].
                    for (int k = 1; matched && k <= expression.captureCount(); ++k) {
                        QCOMPARE(int(captures[size_t(k - 1)].start), match.capturedStart(k));
                        QCOMPARE(int(captures[size_t(k - 1)].length), match.capturedLength(k));
                    }
                }
            }
        }
    }

    // A pattern outside the grammar's linear forms: invalid UTF-8 in the topic never yields offsets
    // past its end.
    void otherPatternsKeepOffsetsInsideTheTopic()
    {
        const chatwire::TopicPattern pattern("x/([\\s\\S]+)c");
        std::vector<chatwire::TopicPattern::Capture> captures;
        // The literal is split because the letters abc are hex digits and would be drawn into the
        // escape before them. The capture begins at byte 2 and has four bytes, two for the é and
        // then a and b; counted in characters it would be three.
        const std::string valid = "x/\xC3\xA9" "abc";
        QVERIFY(pattern.match(valid.data(), valid.size(), captures));
        QCOMPARE(int(captures[0].start), 2);
        QCOMPARE(int(captures[0].length), 4);
        const std::string invalid = "x/\xFF\xFF" "abc";
        // Whether invalid UTF-8 matches at all is left open; if it does, the capture must end
        // within the seven bytes of the topic.
        if (pattern.match(invalid.data(), invalid.size(), captures))
            QVERIFY(captures[0].start + captures[0].length <= invalid.size());
    }

    void topicLists()
    {
        // The comparison includes the order of the list. In MQTT # covers the remaining levels, so
        // one entry takes in whatever letters follow the address.
        const std::list<std::string> topics = MqttMesaageProtocol::getRecieveTopic("u@x");
        const std::list<std::string> expected = {
            "m/i/u@x/#",   "s/g/i/u@x/#", "s/g/c/u@x/#", "s/c/c/u@x/#", "s/c/i/u@x/#", "s/f/c/u@x/#",
            "s/f/i/u@x/#", "s/r/c/u@x/#", "s/r/i/u@x/#", "s/h/i/u@x/#", "m/ntc/#",
        };
        QCOMPARE(topics, expected);
        // Ends in a slash instead of a wildcard: with n added it is the chat topic m/i/u@x/n that
        // the parser reads as 1,2,22.
        QCOMPARE(MqttMesaageProtocol::getSendToTopic("u@x"), std::string("m/i/u@x/"));
        QCOMPARE(MqttMesaageProtocol::getFreshGroupTopic(QStringLiteral("r@x")), std::string("s/g/c/r@x/f"));
        QCOMPARE(MqttMesaageProtocol::getDeviceTopic(QStringLiteral("u@x")), std::string("m/u@x/deviceId/"));
    }
};

FD_TEST_MAIN(TestTopicGrammar)
#include "tst_topicgrammar.moc"
