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

using chatwire::EnvelopeKeys;
using chatwire::MQTTMessage;

namespace {
#define RECORD(handler)                                                                                                \
    void handler(MQTTMessage *) override                                                                               \
    {                                                                                                                  \
        called << QStringLiteral(#handler);                                                                            \
    }

// Remembers which handlers a dispatch called.
class RecordingHandler : public chatwire::MQTTProtocolMatchCallback
{
public:
    QStringList called;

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

const char ClearChat[]
    = "a{\"b\":\"hi\",\"bt\":0,\"f\":\"u@x\",\"k\":\"1\",\"p\":\"\",\"s\":9999,\"st\":\"t0\",\"t\":\"v@x\",\"v\":1}";
} // namespace

class TestEnvelope : public QObject
{
    Q_OBJECT

private slots:
    void clearEnvelopeIsTheDocumentedText()
    {
        MQTTMessage message(nullptr, false);
        QVERIFY(message.setSysProtocol("v@x", 2, 2u, 22u));
        QVERIFY(message.fromText(QStringLiteral("u@x"), QStringLiteral("v@x"), QStringLiteral("hi"),
                                 MediaInfo::MESSAGE_SINGLE, 9999, MESSAGE_BODY_INIT, QStringLiteral("1"),
                                 QStringLiteral("t0")));
        QCOMPARE(message.payload, std::string(ClearChat));
        QCOMPARE(message.rawTopic, std::string("m/i/v@x/n"));
        QVERIFY(!message.send(2)); // no client
    }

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
        while (seen.size() < EnvelopeKeys::Count && timer.elapsed() < 20000) {
            MQTTMessage message(nullptr, true);
            QVERIFY(message.fromText(QStringLiteral("u@x"), QStringLiteral("v@x"), QStringLiteral("hi"),
                                     MediaInfo::MESSAGE_SINGLE, 9999, MESSAGE_BODY_INIT, QStringLiteral("1"),
                                     QStringLiteral("t0")));
            const char letter = message.payload.at(0);
            QVERIFY2(letter >= 'A' && letter <= 'K', message.payload.c_str());
            const QByteArray base64 = QByteArray::fromStdString(message.payload.substr(1));
            QVERIFY(
                QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]+=*$")).match(QString::fromLatin1(base64)).hasMatch());
            KvrCrypt crypt(EnvelopeKeys::builtIn()[size_t(letter - 'A')]);
            QCOMPARE(crypt.decryptToByteArray(QByteArray::fromBase64(base64)), expectedJson);

            MQTTMessage received(nullptr, true);
            QVERIFY(received.parseMessage(message.payload.c_str()));
            QVERIFY(received.encrypted);
            QCOMPARE(received.body, std::string("hi"));
            seen.insert(letter);
        }
        QCOMPARE(seen.size(), EnvelopeKeys::Count);
    }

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
        QCOMPARE(objectBody.body, QJsonDocument(QJsonObject {{"x", 1}}).toJson().toStdString());
        QCOMPARE(objectBody.securityLevel, 9999); // not a number
        QVERIFY(objectBody.from.empty()); // not a string
    }

    void rejectedPayloads_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("letter only") << QByteArray("a");
        QTest::newRow("array") << QByteArray("a[]");
        QTest::newRow("letter after K") << QByteArray("L") + KvrCrypt(1).encryptToString(QByteArray("{}")).toLatin1();
        QTest::newRow("JSON without letter") << QByteArray("{\"k\":\"1\"}");
        QTest::newRow("letter before A") << QByteArray("0abc");
        QTest::newRow("cipher under another letter")
            << QByteArray("B") + KvrCrypt(EnvelopeKeys::builtIn()[0]).encryptToString(QByteArray("{}")).toLatin1();
    }

    void rejectedPayloads()
    {
        QFETCH(QByteArray, payload);
        MQTTMessage message(nullptr, true);
        QVERIFY(!message.parseMessage(payload.constData()));
        QVERIFY(!message.parseMessage(nullptr));
    }

    void dispatch_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("handler"); // empty: not dispatched

        const char *const groupLetters = "fjqeskicrgm";
        const char *const groupHandlers[]
            = {"SysGroupRefreshed",   "SysGroupJoined",     "SysGroupQueryed",   "SysGroupExited",
               "SysGroupNameChanged", "SysGroupKicked",     "SysGroupInvited",   "SysGroupCreated",
               "SysGroupReleased",    "SysGroupSetCreater", "SysGroupModifyType"};
        for (int i = 0; groupLetters[i]; ++i) {
            const QString topic = QStringLiteral("s/g/i/r@x/r/") + QLatin1Char(groupLetters[i]);
            QTest::newRow(qPrintable(topic)) << topic << groupHandlers[i];
        }
        const struct
        {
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
        QVERIFY(message.fromTopic(topicText.constData(), "a{\"k\":\"1\"}"));
        RecordingHandler recorder;
        if (handler.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("UnMactched:.*" + QRegularExpression::escape(topic)));
        QCOMPARE(message.startMatchSys(&recorder), !handler.isEmpty());
        QCOMPARE(recorder.called, handler.isEmpty() ? QStringList() : QStringList {handler});
    }

    void notDispatchable()
    {
        MQTTMessage broken(nullptr, true);
        QVERIFY(!broken.fromTopic("s/c/c/u@x/x", "a{}")); // no valid chain
        MQTTMessage header(nullptr, true);
        QVERIFY(!header.fromTopic("xx/y", "a{}")); // neither MESSAGE nor SYSTEM
        MQTTMessage badPayload(nullptr, true);
        QVERIFY(!badPayload.fromTopic("m/i/u@x/n", "a[]"));
    }

    void installationKeyTable()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("installConfig.ini"));
        QCOMPARE(EnvelopeKeys::fromSettingsFile(path), EnvelopeKeys::builtIn());

        auto write = [&](const QByteArray &line) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("[General]\n" + line + "\n");
        };
        write("IM_ENVELOPE_KEYS=\"1,2,3,4,5,6,7,8,9,10,0x11\"");
        const EnvelopeKeys::Table own = EnvelopeKeys::fromSettingsFile(path);
        QCOMPARE(own[0], quint64(1));
        QCOMPARE(own[10], quint64(0x11));

        write("IM_ENVELOPE_KEYS=\"1,2,3\"");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("IM_ENVELOPE_KEYS.*built-in"));
        QCOMPARE(EnvelopeKeys::fromSettingsFile(path), EnvelopeKeys::builtIn());

        write("IM_ENVELOPE_KEYS=\"1,2,3,4,5,6,7,8,9,10,0xFFFFFFFFFFFFFFFF\"");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("IM_ENVELOPE_KEYS.*built-in"));
        QCOMPARE(EnvelopeKeys::fromSettingsFile(path), EnvelopeKeys::builtIn());
    }
};

FD_TEST_MAIN(TestEnvelope)
#include "tst_envelope.moc"
