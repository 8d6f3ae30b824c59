/*
 * Turns message fields into a topic and payload for publishing, and turns a received topic and
 * payload back into those fields. On the way out, the fields become compact JSON, which is
 * enciphered if asked, prefixed with a letter naming the key and handed to the push client. On the
 * way in, the topic is parsed first, then the letter selects the key, the JSON is read in one
 * pass, and the topic's chain of ids selects a handler. Both directions share the topic chain in
 * protocol, so setSysProtocol has to run before fromText, and fromTopic before startMatchSys.
 */
#include "mqttmessage.h"

#include "envelopekeys.h"
#include "kvrcrypt.h"
#include "mqttprotocolmatchcallback.h"
#include "pushclient.h"

#include "uniquenamessax.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace chatwire {

namespace {
constexpr char ClearLetter = 'a';
constexpr char FirstKeyLetter = 'A';

// Key letters run upward from 'A', one per table entry, so 'C' stands for index 2. The clear
// letter is not among them, so callers test for it separately.
bool isKeyLetter(char letter)
{
    return letter >= FirstKeyLetter && letter < FirstKeyLetter + EnvelopeKeys::Count;
}

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

struct DispatchRow
{
    // Rows with three ids leave the fourth at zero; count keeps it out of the comparison.
    quint32 ids[4];
    unsigned count;
    void (MQTTProtocolMatchCallback::*handler)(MQTTMessage *);
    // Null means that a match is dispatched without a log line.
    const char *label;
};

// Tested in this order; the first chain that matches gets the message.
const DispatchRow dispatchTable[] = {
    {{3, 5, 20, 19}, 4, &MQTTProtocolMatchCallback::SysGroupRefreshed, nullptr},
    {{3, 5, 20, 17}, 4, &MQTTProtocolMatchCallback::SysGroupJoined, nullptr},
    {{3, 5, 20, 16}, 4, &MQTTProtocolMatchCallback::SysGroupQueryed, nullptr},
    {{3, 5, 20, 15}, 4, &MQTTProtocolMatchCallback::SysGroupExited, nullptr},
    {{3, 5, 20, 14}, 4, &MQTTProtocolMatchCallback::SysGroupNameChanged, nullptr},
    {{3, 5, 20, 13}, 4, &MQTTProtocolMatchCallback::SysGroupKicked, nullptr},
    {{3, 5, 20, 12}, 4, &MQTTProtocolMatchCallback::SysGroupInvited, nullptr},
    {{3, 5, 20, 10}, 4, &MQTTProtocolMatchCallback::SysGroupCreated, nullptr},
    {{3, 5, 20, 11}, 4, &MQTTProtocolMatchCallback::SysGroupReleased, nullptr},
    {{3, 5, 20, 18}, 4, &MQTTProtocolMatchCallback::SysGroupSetCreater, nullptr},
    {{3, 5, 20, 20}, 4, &MQTTProtocolMatchCallback::SysGroupModifyType, nullptr},
    {{1, 2, 22}, 3, &MQTTProtocolMatchCallback::messageReceive, nullptr},
    {{1, 2, 23}, 3, &MQTTProtocolMatchCallback::messagePresenceIn, nullptr},
    {{1, 2, 24}, 3, &MQTTProtocolMatchCallback::messageModifyStatus, nullptr},
    {{1, 2, 25}, 3, &MQTTProtocolMatchCallback::messageModifyClientStatus, nullptr},
    {{3, 8, 26}, 3, &MQTTProtocolMatchCallback::FriendAdded, "FriendCMD"},
    {{3, 9, 30}, 3, &MQTTProtocolMatchCallback::FriendAccepted, "FriendSubInfo_Accept"},
    {{3, 8, 27}, 3, &MQTTProtocolMatchCallback::FriendDeleted, "FriendDel"},
    {{3, 8, 28}, 3, &MQTTProtocolMatchCallback::FriendListRequest, "FriendCMD FriendSub_List"},
    {{3, 9, 32}, 3, &MQTTProtocolMatchCallback::FriendListIncoming, "FriendCMD FriendSubInfo_List"},
    {{3, 8, 29}, 3, &MQTTProtocolMatchCallback::setFriendPropoties, "FriendCMD FriendSub_SetPro"},
    {{3, 10, 33},
     3,
     &MQTTProtocolMatchCallback::RemoteDesktopControlRequest,
     "RemoteDesktopCMD RemoteDesktopSub_ReqCtl"},
    {{3, 10, 34},
     3,
     &MQTTProtocolMatchCallback::RemoteDesktopBeControlRequest,
     "RemoteDesktopCMD RemoteDesktopSub_ReqBeCtl"},
    {{3, 11, 35},
     3,
     &MQTTProtocolMatchCallback::RemoteDesktopControlResponse,
     "RemoteDesktopINFO RemoteDesktopSubInfo_ReqCtl"},
    {{3, 11, 36}, 3, &MQTTProtocolMatchCallback::RemoteDesktopBeControlResponse, nullptr},
    {{3, 13, 40},
     3,
     &MQTTProtocolMatchCallback::historyMessageResponse,
     "HistoryINFO HistorySubInfo_HistorySubInfo_List"},
    {{3, 13, 41}, 3, &MQTTProtocolMatchCallback::historyMessageConvResonse, "HistoryINFO HistorySubInfo_Converstaion"},
    {{3, 13, 42},
     3,
     &MQTTProtocolMatchCallback::historyMessageConvDetailResonse,
     "HistoryINFO HistorySubInfo_Converstaion_Detail"},
};
// Reads the envelope's members in the same pass that checks its names, so a received publication is
// parsed once. Values are read as Qt's JSON values would read them: a text member that is not a
// string is empty, a number member that is not an integral number in int's range takes its default.
class EnvelopeReader : public UniqueNamesSax<EnvelopeReader>
{
    using Names = UniqueNamesSax<EnvelopeReader>;

public:
    // None has to stay 0 and SendTime last: the arrays below are sized from SendTime and indexed
    // by these values, with slot 0 left unused.
    enum Member { None, Uuid, P, Level, From, To, Type, Body, BodyType, SendTime };

    std::string texts[SendTime + 1];
    bool hasNumber[SendTime + 1] = {};
    int numbers[SendTime + 1] = {};
    bool topIsObject = false;
    bool bodyIsObject = false;

    bool StartObject()
    {
        // The depth is tested before it is raised, so 0 means the outermost value. At depth 1 the
        // last key seen is still in m_member, which shows whether this object is the value of "b".
        if (m_containers == 0)
            topIsObject = true;
        else if (m_containers == 1 && m_member == Body)
            bodyIsObject = true;
        ++m_containers;
        return Names::StartObject();
    }
    bool EndObject(SizeType members)
    {
        --m_containers;
        return Names::EndObject(members);
    }
    bool StartArray()
    {
        // Arrays count as depth too; otherwise the "x" in {"b":["x"]} would be taken as the body
        // text.
        ++m_containers;
        return true;
    }
    bool EndArray(SizeType)
    {
        --m_containers;
        return true;
    }
    bool Key(const char *name, SizeType length, bool copy)
    {
        // Returning false stops the parser, so a repeated name ends the read at once.
        if (!Names::Key(name, length, copy))
            return false;
        // Keys of nested objects leave m_member alone: in {"b":{"k":"x"}} the inner "k" must not
        // overwrite the message's uuid.
        if (m_containers == 1)
            m_member = memberOf(name, length);
        return true;
    }
    bool String(const char *value, SizeType length, bool)
    {
        // Text given for a number member, such as "s":"5", lands in a slot parseMessage does not
        // read, so the level still takes its default.
        if (atMember())
            texts[m_member].assign(value, length);
        return true;
    }
    bool Int(int value)
    {
        if (atMember())
            setNumber(value);
        return true;
    }
    bool Uint(unsigned value)
    {
        if (atMember() && value <= unsigned(INT_MAX))
            setNumber(int(value));
        return true;
    }
    bool Int64(int64_t value)
    {
        if (atMember() && value >= INT_MIN && value <= INT_MAX)
            setNumber(int(value));
        return true;
    }
    bool Uint64(uint64_t value)
    {
        if (atMember() && value <= uint64_t(INT_MAX))
            setNumber(int(value));
        return true;
    }
    bool Double(double value)
    {
        // The range is checked before the cast because converting an out-of-range double to int is
        // undefined. 3.0 is stored as 3, while 2.5 is skipped without refusing the envelope.
        if (atMember() && value >= INT_MIN && value <= INT_MAX && std::trunc(value) == value)
            setNumber(int(value));
        return true;
    }
    // Numbers arrive as their text and are converted as Qt's parser converts them, so that a level
    // written with more digits than a double holds ("1.000000000000000090") is still 1, and a number
    // Qt refuses (beyond a double's range either way, "1e400" or "1e-400") refuses the envelope.
    bool RawNumber(const char *text, SizeType length, bool)
    {
        // This view copies nothing and is valid only during the call.
        const QByteArray number = QByteArray::fromRawData(text, int(length));
        bool ok = false;
        // Plain integers take the exact 64-bit route. One too long for it, such as
        // 99999999999999999999, falls through to the double route, where it is out of int's range
        // and so leaves the default in place.
        if (number.indexOf('.') < 0 && number.indexOf('e') < 0 && number.indexOf('E') < 0) {
            const qlonglong whole = number.toLongLong(&ok);
            if (ok)
                return Int64(whole);
        }
        const double value = number.toDouble(&ok);
        // Double itself returns true, so only a failed conversion refuses the envelope, and that
        // holds for numbers in nested or unknown members as well.
        return ok && Double(value);
    }

    int number(Member member, int fallback) const { return hasNumber[member] ? numbers[member] : fallback; }

private:
    static Member memberOf(const char *name, SizeType length)
    {
        static const std::pair<const char *, Member> names[] = {
            {"k", Uuid}, {"p", P},    {"s", Level},     {"f", From},      {"t", To},
            {"v", Type}, {"b", Body}, {"bt", BodyType}, {"st", SendTime},
        };
        // Lengths are compared first, so "b" cannot match "bt" and memcmp stays within both names.
        for (const auto &entry : names)
            if (std::strlen(entry.first) == length && std::memcmp(name, entry.first, length) == 0)
                return entry.second;
        // An unknown name has to reset the member, or its value would be credited to the key
        // before it.
        return None;
    }
    // Nested values fail the depth test. Elements of an outermost array are at depth 1 too, but no
    // key has been seen there, so the member is still None.
    bool atMember() const { return m_containers == 1 && m_member != None; }
    void setNumber(int value)
    {
        hasNumber[m_member] = true;
        numbers[m_member] = value;
    }

    // Number of objects and arrays currently open.
    int m_containers = 0;
    // Last key seen at depth 1; it stays set while that key's value is being read, however deeply
    // nested.
    Member m_member = None;
};
} // namespace

// The client pointer is borrowed and not deleted with the message. The encrypt flag governs
// sending; parseMessage overwrites it with what the received letter says.
MQTTMessage::MQTTMessage(PushClient *pushClient, bool encrypt)
    : encrypted(encrypt)
    , client(pushClient)
{
}

MQTTMessage::~MQTTMessage() = default;

bool MQTTMessage::setSysProtocol(const char *jid, unsigned n, ...)
{
    qDebug() << "MQTTMessage::setSysProtocol" << jid;
    va_list ids;
    va_start(ids, n);
    // The result is held in a variable because va_end has to run before this function returns.
    const bool built = protocol.vfromSysProtocol(jid, n, ids);
    va_end(ids);
    return built;
}

bool MQTTMessage::fromText(const QString &fromJid, const QString &toJid, const QString &text,
                           MediaInfo::MessageType type, int level, MESSAGE_BODY_TYPE kind, const QString &id,
                           const QString &time)
{
    // No body here: logs never carry message contents.
    qDebug() << "MQTTMessage::fromText to" << toJid << "type" << type << "uuid" << id;
    // A head id of 0 means no chain has been built yet, so the message gets a topic made from the
    // recipient. A topic set earlier by setSysProtocol is kept.
    if (protocol.head.id == 0)
        protocol.fromMessageProtocol(toJid.toUtf8().constData(), nullptr);
    rawTopic = protocol.topic;
    return encText(fromJid, toJid, text, type, kind, id, time, level);
}

bool MQTTMessage::encText(QString fromJid, QString toJid, QString text, MediaInfo::MessageType type,
                          MESSAGE_BODY_TYPE kind, QString id, QString time, int level)
{
    from = utf8(fromJid);
    to = utf8(toJid);
    body = utf8(text);
    uuid = utf8(id);
    sendTime = utf8(time);
    messageType = type;
    bodyType = kind;
    securityLevel = level;
    p.clear();

    // EnvelopeReader::memberOf looks up these same names, so a name changed on one side only would
    // read back as empty or as its default.
    QJsonObject json;
    json.insert(QStringLiteral("k"), id);
    json.insert(QStringLiteral("p"), QString());
    json.insert(QStringLiteral("s"), level);
    json.insert(QStringLiteral("f"), fromJid);
    json.insert(QStringLiteral("t"), toJid);
    json.insert(QStringLiteral("v"), int(type));
    json.insert(QStringLiteral("b"), text);
    json.insert(QStringLiteral("bt"), int(kind));
    json.insert(QStringLiteral("st"), time);
    const QByteArray compact = QJsonDocument(json).toJson(QJsonDocument::Compact);

    if (encrypted) {
        char letter = 0;
        // Letter 0 makes getKey draw a key and write its letter back, so this must come before the
        // payload is put together.
        KvrCrypt crypt {quint64(getKey(letter))};
        payload = std::string(1, letter) + crypt.encryptToString(compact).toStdString();
    } else {
        payload = std::string(1, ClearLetter) + compact.toStdString();
    }
    return true;
}

long long MQTTMessage::getKey(char &letter)
{
    if (letter == ClearLetter)
        return ClearKey;
    const EnvelopeKeys::Table &keys = EnvelopeKeys::keyList();
    if (letter == 0) {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        qsrand(uint(QDateTime::currentMSecsSinceEpoch() & 0xFFFF));
        // qrand gives no negative numbers, so the index lies between 0 and Count - 1.
        const int index = qrand() % EnvelopeKeys::Count;
        QT_WARNING_POP
        letter = char(FirstKeyLetter + index);
        return static_cast<long long>(keys[size_t(index)]);
    }
    // Callers check the letter first; the table is never read beyond its ends.
    const int index = qBound(0, letter - FirstKeyLetter, EnvelopeKeys::Count - 1);
    // parseMessage compares the result with ClearKey, so a table entry that converts to -1 would
    // make enciphered text be read as clear.
    return static_cast<long long>(keys[size_t(index)]);
}

bool MQTTMessage::send(int qos, const char *confirmTag)
{
    if (!client)
        return false;
    const int rc = client->publish(protocol.topic.c_str(), payload.c_str(), qos, false, confirmTag);
    if (rc != 0)
        qWarning() << "MQTTMessage::send failed on" << protocol.topic.c_str() << "code" << rc;
    return rc == 0;
}

bool MQTTMessage::fromTopic(const char *topic, const char *payloadText)
{
    rawTopic = topic ? topic : "";
    if (!protocol.fromTopic(topic)) {
        dropReason = rawTopic.size() > MqttMesaageProtocol::MaxTopicBytes ? "topic longer than any of the grammar"
                                                                          : "topic outside the grammar";
        return false;
    }
    valid = protocol.valid;
    // Each row of dispatchTable begins with 1 or 3, so a chain starting with another id would find
    // no handler.
    if (protocol.head.id == 1 || protocol.head.id == 3) {
        valid = parseMessage(payloadText);
        return valid;
    }
    dropReason = "topic outside the grammar";
    return false;
}

// Can be called without a topic. The message fields are replaced only once the JSON has been
// accepted; a refused payload may still have changed encrypted.
bool MQTTMessage::parseMessage(const char *payloadText)
{
    valid = false;
    dropReason = nullptr;
    if (!payloadText) {
        dropReason = "no payload";
        return false;
    }

    char letter = payloadText[0];
    // An empty payload has the letter 0 and is refused here. It must not reach getKey, which takes
    // 0 as a request to draw a key.
    if (letter != ClearLetter && !isKeyLetter(letter)) {
        dropReason = "no envelope key letter";
        return false;
    }
    const char *rest = payloadText + 1;
    const long long key = getKey(letter);

    // Declared outside the branch because text points into it until the body has been read.
    QByteArray plain;
    const char *text = rest;
    size_t textSize = 0;
    if (key == ClearKey) {
        textSize = std::strlen(rest);
        encrypted = false;
    } else {
        // The Base64 text is taken byte for byte, as its Latin-1 reading would give it.
        KvrCrypt crypt {quint64(key)};
        plain = crypt.decryptToByteArray(KvrCrypt::fromBase64(rest, int(std::strlen(rest))));
        text = plain.constData();
        // The text ends at the first zero byte, if any; memchr finds it a word at a time.
        const void *zero = std::memchr(plain.constData(), 0, size_t(plain.size()));
        // With 24 deciphered bytes and the first zero at offset 19, textSize is 19.
        textSize = zero ? size_t(static_cast<const char *>(zero) - plain.constData()) : size_t(plain.size());
        encrypted = true;
        // Covers an empty result as well as one that starts with a zero byte.
        if (textSize == 0) {
            dropReason = "does not decipher";
            return false;
        }
    }

    EnvelopeReader reader;
    // The flag makes RapidJSON deliver numbers through RawNumber as text instead of already
    // converted.
    if (!jsoncheck::readJson<rapidjson::kParseNumbersAsStringsFlag>(text, textSize, reader)) {
        dropReason = reader.duplicateFound() ? "a JSON member name given twice" : "not JSON";
        return false;
    }
    if (!reader.topIsObject) {
        dropReason = "not a JSON object";
        return false;
    }

    // Swapping avoids copying the strings; the reader is discarded afterwards.
    uuid.swap(reader.texts[EnvelopeReader::Uuid]);
    p.swap(reader.texts[EnvelopeReader::P]);
    // The fallbacks here and below equal the field initialisers in the header.
    securityLevel = reader.number(EnvelopeReader::Level, 9999);
    from.swap(reader.texts[EnvelopeReader::From]);
    to.swap(reader.texts[EnvelopeReader::To]);
    messageType = reader.number(EnvelopeReader::Type, 1);
    if (reader.bodyIsObject) {
        // Names are known to be unique now, so Qt may read the document.
        const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromRawData(text, int(textSize))).object();
        // The reader kept nothing from inside the object, hence the second parse. toJson indents
        // by default, so body holds reformatted JSON and not the received bytes. A "b" that is an
        // array or a number leaves body empty.
        body = QJsonDocument(json.value(QStringLiteral("b")).toObject()).toJson().toStdString();
    } else {
        body.swap(reader.texts[EnvelopeReader::Body]);
    }
    sendTime.swap(reader.texts[EnvelopeReader::SendTime]);
    bodyType = reader.number(EnvelopeReader::BodyType, 0);
    valid = true;
    return true;
}

bool MQTTMessage::matchSysProtocol(unsigned n, ...)
{
    va_list ids;
    va_start(ids, n);
    const bool matched = protocol.vmactchSysProtocol(n, ids);
    va_end(ids);
    return matched;
}

// Returns true only when a handler was called; a match with a null handler gives false.
bool MQTTMessage::startMatchSys(MQTTProtocolMatchCallback *handler)
{
    for (const DispatchRow &row : dispatchTable) {
        // All four ids are passed for each row, and count tells the matcher how many to read.
        if (!matchSysProtocol(row.count, row.ids[0], row.ids[1], row.ids[2], row.ids[3]))
            continue;
        if (row.label)
            qDebug() << "startMatchSys" << row.label;
        if (handler)
            (handler->*row.handler)(this);
        return handler != nullptr;
    }
    qDebug() << "ERROR: ["
             << "startMatchSys"
             << "]"
             << ": "
             << "UnMactched:" << rawTopic.c_str();
    return false;
}

} // namespace chatwire
