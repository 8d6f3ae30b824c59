/*
 * Pins the chat envelope from both sides: the text and topic that MQTTMessage produces, and what
 * it accepts, refuses and reads from a payload. A payload is one letter followed by the content,
 * where "a" announces plain JSON and "A" to "K" select one of the keys for an enciphered, base64
 * coded one. Parsing is compared with Qt's own JSON reader as the reference. Dispatch is tested by
 * giving a message a topic and letting a recording handler note which callback was reached. The
 * last test covers reading a key table from a settings file.
 */
#include "TestEnvironment.h"
#include "envelopekeys.h"
#include "kvrcrypt.h"
#include "mqttmessage.h"
#include "mqttprotocolmatchcallback.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

using chatwire::EnvelopeKeys;
using chatwire::MQTTMessage;

namespace {
// Defines an override that notes its own name. #handler turns the macro argument into a string
// literal, so the recorded text cannot drift from the method name and can be compared directly
// with the names in dispatch_data().
#define RECORD(handler)                                                                                                \
    void handler(MQTTMessage *) override                                                                               \
    {                                                                                                                  \
        called << QStringLiteral(#handler);                                                                            \
    }

// Remembers which handlers a dispatch called.
class RecordingHandler : public chatwire::MQTTProtocolMatchCallback
{
public:
    // Holds the names in call order. Comparing the whole list therefore detects a second handler
    // being called as well as a wrong one.
    QStringList called;

    // A callback of the interface that is missing from this list would either keep the class
    // abstract or, if the base has a body for it, go unrecorded.
    RECORD(SysGroupCreated)
    RECORD(SysGroupReleased)
    RECORD(SysGroupInvited)
    RECORD(SysGroupKicked)
    RECORD(SysGroupNameChanged)
    RECORD(SysGroupExited)
    RECORD(SysGroupQueryed)
    RECORD(SysGroupJoined)
    RECORD(SysGroupRefreshed)
    RECORD(SysGroupSetCreater)
    RECORD(SysGroupModifyType)
    RECORD(messageReceive)
    RECORD(messagePresenceIn)
    RECORD(messageModifyStatus)
    RECORD(messageModifyClientStatus)
    RECORD(FriendAdded)
    RECORD(FriendAccepted)
    RECORD(FriendDeleted)
    RECORD(FriendListRequest)
    RECORD(FriendListIncoming)
    RECORD(setFriendPropoties)
    RECORD(RemoteDesktopControlRequest)
    RECORD(RemoteDesktopControlResponse)
    RECORD(RemoteDesktopBeControlRequest)
    RECORD(RemoteDesktopBeControlResponse)
    RECORD(historyMessageResponse)
    RECORD(historyMessageConvResonse)
    RECORD(historyMessageConvDetailResonse)
};
#undef RECORD

// The leading "a" marks clear text. The rest is compact JSON with its names in sorted order, which
// is how QJsonObject writes them, so it can be compared byte for byte. Without its first character
// it is also the plain text expected from the enciphered form.
const char ClearChat[]
    = "a{\"b\":\"hi\",\"bt\":0,\"f\":\"u@x\",\"k\":\"1\",\"p\":\"\",\"s\":9999,\"st\":\"t0\",\"t\":\"v@x\",\"v\":1}";
} // namespace

// Each test builds its own MQTTMessage, always without a client. The second constructor argument
// decides whether fromText() enciphers; it does not restrict reading, since messages built with
// true also parse clear payloads.
class TestEnvelope : public QObject
{
    Q_OBJECT

private slots:
    void clearEnvelopeIsTheDocumentedText()
    {
        MQTTMessage message(nullptr, false);
        // Sets the topic first; fromText() then keeps it. The next test leaves this call out and
        // gets the fallback topic instead.
        QVERIFY(message.setSysProtocol("v@x", 2, 2u, 22u));
        QVERIFY(message.fromText(QStringLiteral("u@x"), QStringLiteral("v@x"), QStringLiteral("hi"),
                                 MediaInfo::MESSAGE_SINGLE, 9999, MESSAGE_BODY_INIT, QStringLiteral("1"),
                                 QStringLiteral("t0")));
        QCOMPARE(message.payload, std::string(ClearChat));
        QCOMPARE(message.rawTopic, std::string("m/i/v@x/n"));
        QVERIFY(!message.send(2)); // no client
    }

    // With no topic set beforehand, fromText() derives one from the recipient alone: "v@x" becomes
    // "m/v@x/".
    void withoutTopicTheGenericOneIsUsed()
    {
        MQTTMessage message(nullptr, true);
        message.fromText(QStringLiteral("u@x"), QStringLiteral("v@x"), QStringLiteral("hi"), MediaInfo::MESSAGE_COMMAND,
                         9999, MESSAGE_BODY_INIT, QStringLiteral("1"), QString());
        QCOMPARE(message.rawTopic, std::string("m/v@x/"));
    }

    // Each letter's key deciphers its envelope to the compact JSON, whatever letter is drawn.
    void everyKeyLetterDeciphers()
    {
        const QByteArray expectedJson = QByteArray(ClearChat).mid(1);
        QSet<char> seen;
        QElapsedTimer timer;
        timer.start();
        // The key letter is drawn anew for each message, so the loop goes on until each letter has
        // turned up. The time limit keeps a letter that is never drawn from hanging the test; the
        // size check after the loop then reports it.
        while (seen.size() < EnvelopeKeys::Count && timer.elapsed() < 20000) {
            MQTTMessage message(nullptr, true);
            QVERIFY(message.fromText(QStringLiteral("u@x"), QStringLiteral("v@x"), QStringLiteral("hi"),
                                     MediaInfo::MESSAGE_SINGLE, 9999, MESSAGE_BODY_INIT, QStringLiteral("1"),
                                     QStringLiteral("t0")));
            const char letter = message.payload.at(0);
            QVERIFY2(letter >= 'A' && letter <= 'K', message.payload.c_str());
            const QByteArray base64 = QByteArray::fromStdString(message.payload.substr(1));
            // Checked separately because QByteArray::fromBase64() skips invalid characters by
            // default and would hide stray ones in the payload.
            QVERIFY(
                QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]+=*$")).match(QString::fromLatin1(base64)).hasMatch());
            // The letter is an index into the key table counted from "A": "C" gives 2. The range
            // check above keeps the index within 0 to 10.
            KvrCrypt crypt(EnvelopeKeys::builtIn()[size_t(letter - 'A')]);
            QCOMPARE(crypt.decryptToByteArray(QByteArray::fromBase64(base64)), expectedJson);

            // Reads the same payload back through the class itself, after the independent
            // decryption above. The key is found from the letter alone, and the encrypted flag
            // follows the payload.
            MQTTMessage received(nullptr, true);
            QVERIFY(received.parseMessage(message.payload.c_str()));
            QVERIFY(received.encrypted);
            QCOMPARE(received.body, std::string("hi"));
            seen.insert(letter);
        }
        QCOMPARE(seen.size(), EnvelopeKeys::Count);
    }

    // Missing members take defaults: level 9999, message type 1, body type 0 and empty texts. A
    // member of the wrong type is treated as if it were missing and does not refuse the envelope.
    void parseDefaultsAndBodies()
    {
        MQTTMessage onlyUuid(nullptr, true);
        QVERIFY(onlyUuid.parseMessage("a{\"k\":\"u1\"}"));
        QCOMPARE(onlyUuid.uuid, std::string("u1"));
        QCOMPARE(onlyUuid.securityLevel, 9999);
        QCOMPARE(onlyUuid.messageType, 1);
        QCOMPARE(onlyUuid.bodyType, 0);
        QVERIFY(onlyUuid.from.empty() && onlyUuid.to.empty() && onlyUuid.body.empty() && onlyUuid.sendTime.empty());
        QVERIFY(!onlyUuid.encrypted);

        MQTTMessage objectBody(nullptr, true);
        QVERIFY(objectBody.parseMessage("a{\"b\":{\"x\":1},\"s\":\"3\",\"f\":7}"));
        // toJson() without an argument writes the indented form, so an object body does not come
        // back in the compact form it was sent in.
        QCOMPARE(objectBody.body, QJsonDocument(QJsonObject {{"x", 1}}).toJson().toStdString());
        QCOMPARE(objectBody.securityLevel, 9999); // not a number
        QVERIFY(objectBody.from.empty()); // not a string
    }

    // The envelope is read in the pass that checks its names; each member must read as Qt's value of
    // it reads (texts that are not strings are empty, numbers that are not integral ints take the
    // default, an object body becomes its indented text).
    void readsValuesAsQtDoes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("all members")
            << QByteArray("{\"b\":\"hi\",\"bt\":3,\"f\":\"u@x\",\"k\":\"1\",\"p\":\"\",\"s\":5,\"st\":\"t0\",\"t\":\"v@x\",\"v\":4}");
        QTest::newRow("escapes and UTF-8")
            << QByteArray("{\"b\":\"a\\\"b\\\\c\\n\\u00e9\\ud83d\\ude00\",\"f\":\"\\u0075@x\",\"k\":\"é\"}");
        // 3.0 is integral and reads as 3, while 2.5 falls back to the default of 1. The number
        // given for "k" is not a text, so the uuid stays empty.
        QTest::newRow("numbers of every kind") << QByteArray("{\"s\":3.0,\"v\":2.5,\"bt\":-7,\"k\":1e3}");
        // 2147483648 is one more than the largest int and -2147483649 one less than the smallest,
        // so both take their defaults. The row after this one uses the last values that still fit.
        QTest::newRow("numbers out of range") << QByteArray("{\"s\":2147483648,\"v\":-2147483649,\"bt\":1e300}");
        QTest::newRow("numbers at the edges") << QByteArray("{\"s\":2147483647,\"v\":-2147483648,\"bt\":-0.0}");
        QTest::newRow("wrong types")
            << QByteArray("{\"s\":\"3\",\"v\":true,\"bt\":null,\"k\":5,\"f\":[\"u@x\"],\"t\":{\"t\":\"v@x\"}}");
        QTest::newRow("object body") << QByteArray("{\"b\":{\"x\":[1,{\"k\":\"inner\"}],\"y\":\"z\"},\"k\":\"outer\"}");
        QTest::newRow("array body") << QByteArray("{\"b\":[\"a\",\"b\"],\"k\":\"2\"}");
        // Only members of the outermost object count: the uuid is "yes" and the level stays 9999,
        // whatever the nested objects hold under the same names.
        QTest::newRow("members inside other values")
            << QByteArray("{\"x\":{\"k\":\"no\",\"s\":1},\"y\":[{\"b\":\"no\"}],\"k\":\"yes\"}");
        // Names must match exactly and in case, so neither "kk" nor "B" may be taken for "k" or
        // "b".
        QTest::newRow("unknown and empty names") << QByteArray("{\"\":\"e\",\"kk\":\"x\",\"B\":\"y\",\"b\":\"z\"}");
    }

    void readsValuesAsQtDoes()
    {
        QFETCH(QByteArray, json);
        const QJsonObject qt = QJsonDocument::fromJson(json).object();
        // Guards the reference itself. A row with a typing error would parse to an empty object,
        // and the test would then only compare defaults.
        QVERIFY(!qt.isEmpty());
        // Yields an empty string for a missing member and for one that is not a string, which is
        // the rule the message has to follow.
        auto text = [&](const char *key) { return qt.value(QLatin1String(key)).toString().toUtf8().toStdString(); };
        MQTTMessage message(nullptr, true);
        // The concatenated temporary lives until the end of the full expression, so its pointer
        // stays valid for the whole call.
        QVERIFY(message.parseMessage(("a" + json).constData()));
        QCOMPARE(message.uuid, text("k"));
        QCOMPARE(message.p, text("p"));
        QCOMPARE(message.from, text("f"));
        QCOMPARE(message.to, text("t"));
        QCOMPARE(message.sendTime, text("st"));
        QCOMPARE(message.securityLevel, qt.value("s").toInt(9999));
        QCOMPARE(message.messageType, qt.value("v").toInt(1));
        QCOMPARE(message.bodyType, qt.value("bt").toInt(0));
        const QJsonValue body = qt.value("b");
        // Only an object becomes indented text. An array body goes through text("b") and is
        // expected to be empty.
        QCOMPARE(message.body, body.isObject() ? QJsonDocument(body.toObject()).toJson().toStdString() : text("b"));
    }

    // Numbers are read as Qt reads them: what Qt refuses refuses the envelope, and the level is the
    // int Qt's value gives.
    void numbersReadAsQtReadsThem_data()
    {
        // The rows carry no expected result, because the test asks Qt for it. They gather the
        // awkward forms: negative zero, exponents that overflow or vanish, more digits than a
        // double holds, and both sides of the 64-bit integer limit.
        QTest::addColumn<QByteArray>("number");
        for (const char *form : {"1", "-0", "-0.0", "1.000000000000000090", "0.99999999999999999999", "1e-400",
                                 "-1e-400", "0e-400", "1e400", "-1e400", "1E0", "10e-1", "2147483647.0000000001",
                                 "9223372036854775807", "9223372036854775808", "-9223372036854775809",
                                 "123456789012345678901234567890", "0.0000000000000000000000000001e28",
                                 "4.9e-324", "2.2250738585072014e-308", "1.7976931348623157e308", "1.8e308"})
            QTest::newRow(form) << QByteArray(form);
    }

    void numbersReadAsQtReadsThem()
    {
        QFETCH(QByteArray, number);
        const QByteArray json = "{\"s\":" + number + ",\"k\":\"x\"}";
        const QJsonDocument qt = QJsonDocument::fromJson(json);
        MQTTMessage message(nullptr, true);
        // The rest of the envelope is well formed, so acceptance depends on the number alone and
        // must agree with Qt's parser in both directions.
        QCOMPARE(message.parseMessage(("a" + json).constData()), !qt.isNull());
        if (!qt.isNull())
            QCOMPARE(message.securityLevel, qt.object().value("s").toInt(9999));
    }

    // A payload whose last byte announces more: the reader stops at the end of the payload, which
    // lies in a heap block of exactly its size so that AddressSanitizer sees any read beyond.
    void truncatedSequenceAtTheEnd()
    {
        // The first bytes announce sequences of four, three and four bytes, but only one, one and
        // three are there. A reader that trusts the announced length would step over the
        // terminating zero.
        for (const char *payload : {"a{\"k\":\"\xF0", "a{\"k\":\"\xE0", "a{\"k\":\"\xF0\x9F\x98"}) {
            // The extra byte is the terminating zero. The first payload has 8 bytes, so its block
            // is exactly 9 bytes long.
            const size_t size = std::strlen(payload) + 1;
            std::unique_ptr<char[]> exact(new char[size]);
            std::memcpy(exact.get(), payload, size);
            MQTTMessage message(nullptr, true);
            QVERIFY(!message.parseMessage(exact.get()));
        }
    }

    void rejectedPayloads_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("letter only") << QByteArray("a");
        QTest::newRow("array") << QByteArray("a[]");
        // The text after the letter is a proper cipher of "{}", so the refusal can only come from
        // a letter outside the table or the key it would select.
        QTest::newRow("letter after K") << QByteArray("L") + KvrCrypt(1).encryptToString(QByteArray("{}")).toLatin1();
        // Here the opening brace stands where the letter belongs, so a bare JSON document is
        // refused too.
        QTest::newRow("JSON without letter") << QByteArray("{\"k\":\"1\"}");
        QTest::newRow("letter before A") << QByteArray("0abc");
        // A repeated name refuses the envelope instead of letting one of the values win. The
        // following rows demand the same inside a nested object and after deciphering.
        QTest::newRow("name given twice") << QByteArray("a{\"k\":\"1\",\"k\":\"2\"}");
        QTest::newRow("name given twice in the body") << QByteArray("a{\"k\":\"1\",\"b\":{\"a\":[1],\"a\":[2]}}");
        QTest::newRow("name given twice, enciphered")
            << QByteArray("A")
                + KvrCrypt(EnvelopeKeys::keyList()[0]).encryptToString(QByteArray("{\"b\":\"x\",\"b\":\"y\"}")).toLatin1();
        QTest::newRow("garbage after the object") << QByteArray("a{\"k\":\"1\"}x");
        // Enciphered with entry 0, the key of "A", but labelled "B". Deciphering with the wrong
        // key must end in a refusal, not in a message with garbage in it.
        QTest::newRow("cipher under another letter")
            << QByteArray("B") + KvrCrypt(EnvelopeKeys::builtIn()[0]).encryptToString(QByteArray("{}")).toLatin1();
    }

    void rejectedPayloads()
    {
        QFETCH(QByteArray, payload);
        MQTTMessage message(nullptr, true);
        QVERIFY(!message.parseMessage(payload.constData()));
        // A null pointer must be refused like a bad payload. It is tried on the same object, after
        // an earlier refusal.
        QVERIFY(!message.parseMessage(nullptr));
    }

    // Builds one row per topic, first the group events from two parallel lists, then the others
    // from a table. An empty handler means that the topic can be read but leads to no callback.
    void dispatch_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("handler"); // empty: not dispatched

        // Letter and handler belong together by position, eleven of each, so an insertion in one
        // list needs one at the same place in the other. Index 3, for example, gives topic
        // "s/g/i/r@x/r/e" and SysGroupExited.
        const char *const groupLetters = "fjqeskicrgm";
        const char *const groupHandlers[]
            = {"SysGroupRefreshed",   "SysGroupJoined",     "SysGroupQueryed",   "SysGroupExited",
               "SysGroupNameChanged", "SysGroupKicked",     "SysGroupInvited",   "SysGroupCreated",
               "SysGroupReleased",    "SysGroupSetCreater", "SysGroupModifyType"};
        // Ends at the terminating zero of the letters, so that string sets the number of rows.
        for (int i = 0; groupLetters[i]; ++i) {
            const QString topic = QStringLiteral("s/g/i/r@x/r/") + QLatin1Char(groupLetters[i]);
            QTest::newRow(qPrintable(topic)) << topic << groupHandlers[i];
        }
        const struct
        {
            // The rows with an empty handler differ from valid ones in a single part:
            // "s/f/c/u@x/d" is FriendDeleted, while "s/f/i/u@x/d" reaches nothing. They make sure
            // that every part of the topic is looked at.
            const char *topic;
            const char *handler;
        } rows[] = {
            {"m/i/u@x/n", "messageReceive"},
            {"m/i/u@x/d", "messagePresenceIn"},
            {"m/i/u@x/m", "messageModifyStatus"},
            {"m/i/u@x/c", "messageModifyClientStatus"},
            {"s/f/c/u@x/a", "FriendAdded"},
            {"s/f/i/u@x/a", "FriendAccepted"},
            {"s/f/c/u@x/d", "FriendDeleted"},
            {"s/f/c/u@x/l", "FriendListRequest"},
            {"s/f/i/u@x/l", "FriendListIncoming"},
            {"s/f/c/u@x/s", "setFriendPropoties"},
            {"s/r/c/u@x/c", "RemoteDesktopControlRequest"},
            {"s/r/c/u@x/b", "RemoteDesktopBeControlRequest"},
            {"s/r/i/u@x/c", "RemoteDesktopControlResponse"},
            {"s/r/i/u@x/b", "RemoteDesktopBeControlResponse"},
            {"s/h/i/u@x/l", "historyMessageResponse"},
            {"s/h/i/u@x/c", "historyMessageConvResonse"},
            {"s/h/i/u@x/vd", "historyMessageConvDetailResonse"},
            {"m/ntc/x", "messageReceive"},
            {"s/f/i/u@x/d", ""},
            {"s/g/c/u@x/c", ""},
            {"s/g/i/r@x/o/c", ""},
            {"s/h/c/u@x/l", ""},
        };
        for (const auto &row : rows)
            QTest::newRow(row.topic) << row.topic << row.handler;
    }

    void dispatch()
    {
        QFETCH(QString, topic);
        QFETCH(QString, handler);

        MQTTMessage message(nullptr, true);
        QByteArray topicText = topic.toUtf8();
        // Reading the topic must succeed for the unmatched rows as well; they fail only later, in
        // startMatchSys().
        QVERIFY(message.fromTopic(topicText.constData(), "a{\"k\":\"1\"}"));
        RecordingHandler recorder;
        // An unmatched topic is logged, and registering the message beforehand makes that log line
        // a requirement. The topic is escaped so that its characters are matched literally.
        if (handler.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("UnMactched:.*" + QRegularExpression::escape(topic)));
        // The return value has to agree with what happened: true exactly when a handler was
        // called.
        QCOMPARE(message.startMatchSys(&recorder), !handler.isEmpty());
        QCOMPARE(recorder.called, handler.isEmpty() ? QStringList() : QStringList {handler});
    }

    void notDispatchable()
    {
        MQTTMessage broken(nullptr, true);
        QVERIFY(!broken.fromTopic("s/c/c/u@x/x", "a{}")); // no valid chain
        MQTTMessage header(nullptr, true);
        QVERIFY(!header.fromTopic("xx/y", "a{}")); // neither MESSAGE nor SYSTEM
        // The topic is one that dispatch() accepts, so the refusal comes from the payload:
        // fromTopic() needs both to be valid.
        MQTTMessage badPayload(nullptr, true);
        QVERIFY(!badPayload.fromTopic("m/i/u@x/n", "a[]"));
    }

    void installationKeyTable()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("installConfig.ini"));
        // The file does not exist yet, and this counts as having no table of one's own: the
        // built-in keys apply.
        QCOMPARE(EnvelopeKeys::fromSettingsFile(path), EnvelopeKeys::builtIn());

        // Replaces the whole file each time, so no earlier line survives. The QFile closes when
        // the lambda returns, which puts the text on disk before it is read. A failed QVERIFY
        // leaves only the lambda, not the test.
        auto write = [&](const QByteArray &line) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("[General]\n" + line + "\n");
        };
        // A complete table has eleven entries, one for each letter from "A" to "K". Decimal and
        // hexadecimal notation may be mixed: the last entry is 0x11, that is 17.
        write("IM_ENVELOPE_KEYS=\"1,2,3,4,5,6,7,8,9,10,0x11\"");
        const EnvelopeKeys::Table own = EnvelopeKeys::fromSettingsFile(path);
        QCOMPARE(own[0], quint64(1));
        QCOMPARE(own[10], quint64(0x11));

        // Three entries instead of eleven do not replace the first three keys. The whole line is
        // dropped with a warning and the built-in table is used.
        write("IM_ENVELOPE_KEYS=\"1,2,3\"");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("IM_ENVELOPE_KEYS.*built-in"));
        QCOMPARE(EnvelopeKeys::fromSettingsFile(path), EnvelopeKeys::builtIn());

        // The count is right this time, but the last value is refused, and one refused entry
        // discards the ten good ones before it as well.
        write("IM_ENVELOPE_KEYS=\"1,2,3,4,5,6,7,8,9,10,0xFFFFFFFFFFFFFFFF\"");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("IM_ENVELOPE_KEYS.*built-in"));
        QCOMPARE(EnvelopeKeys::fromSettingsFile(path), EnvelopeKeys::builtIn());
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
FD_TEST_MAIN(TestEnvelope)
#include "tst_envelope.moc"
