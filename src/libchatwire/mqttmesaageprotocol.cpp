/*
 * Translates between MQTT topic strings and chains of ProtocolHead nodes, driven by the constant
 * tables below. Parsing goes from general to specific rows of the main table, looks the captured
 * parts up in sub tables, and accepts the topic only when the chain is complete. Building fills a
 * row's pattern with the JID and sub letters and then parses the result, so both directions set
 * the same fields. The matching methods compare ids with that chain, and separate helpers fill
 * fixed templates for subscribing and sending.
 */
#include "mqttmesaageprotocol.h"

#include "topicpattern.h"

#include <QRegularExpression>

#include <cstring>

#include <memory>
#include <unordered_map>
#include <vector>

namespace chatwire {

namespace {
constexpr const char *Header = "xx";
constexpr const char *JidGroup = "([\\s\\S]*@[\\s\\S]*)";
constexpr const char *ValueGroup = "([\\s\\S]*)";
// Stands for the JID in the topic templates; "<" and ">" never occur in a JID.
constexpr const char *JidPlaceholder = "<jid>";
} // namespace

// Row 0 of each table is no message: its id is the index of the last row, here 4 for five rows,
// and the loops run up to it. A new row means raising that id and the array size together.
const ProtocolHead messageSubHead[5] = {
    {4, "MESSAGE_SUB_MAX", Header},
    {22, "MESSAGE_NORMAL", "n"},
    {23, "MESSAGE_PRESENCE", "d"},
    {24, "MESSAGE_MODYFY_STATUS", "m"},
    {25, "MESSAGE_MODYFY_CLIENT_STATUS", "c"},
};

const ProtocolHead groupCMDProtocolHead[12] = {
    {11, "GroupSub_MAX", Header},         {10, "GroupSub_Create", "c"},  {11, "GroupSub_Release", "r"},
    {12, "GroupSub_Invite", "i"},         {13, "GroupSub_Kick", "k"},    {14, "GroupSub_SetGroupName", "s"},
    {15, "GroupSub_Exit", "e"},           {16, "GroupSub_Query", "q"},   {17, "GroupSub_Join", "j"},
    {18, "GroupSub_SetRoomCreater", "g"}, {19, "GroupSub_Refresh", "f"}, {20, "GroupSub_Modify_Type", "m"},
};

// Ids repeat across tables: 20 is SubInfo_CMD_RESPONSE here and GroupSub_Modify_Type above, so an
// id has a meaning only at its place in the chain.
const ProtocolHead groupInfoProtocolHead[3] = {
    {2, "SubInfo_MAX", Header},
    {20, "SubInfo_CMD_RESPONSE", "r"},
    {21, "SubInfo_NORMAL", "o"},
};

const ProtocolHead friendSubCmdProtocolHead[5] = {
    {4, "FriendSub_MAX", Header}, {26, "FriendSub_Add", "a"},    {27, "FriendSub_Del", "d"},
    {28, "FriendSub_List", "l"},  {29, "FriendSub_SetPro", "s"},
};

const ProtocolHead friendSubInfoProtocolHead[4] = {
    {3, "FriendSubInfo_MAX", Header},
    {30, "FriendSubInfo_Accept", "a"},
    {31, "FriendSubInfo_Del", "d"},
    {32, "FriendSubInfo_List", "l"},
};

const ProtocolHead remoteDesktopSubCmdProtocolHead[3] = {
    {2, "RemoteDesktopSub_MAX", Header},
    {33, "RemoteDesktopSub_ReqCtl", "c"},
    {34, "RemoteDesktopSub_ReqBeCtl", "b"},
};

const ProtocolHead remoteDesktopSubInfoProtocolHead[3] = {
    {2, "RemoteDesktopSubInfo_MAX", Header},
    {35, "RemoteDesktopSubInfo_ReqCtl", "c"},
    {36, "RemoteDesktopSubInfo_ReqBeCtl", "b"},
};

const ProtocolHead HistorySubCmdProtocolHead[4] = {
    {3, "HistorySub_MAX", Header},
    {37, "HistorySub_List", "l"},
    {38, "HistorySub_Converstaion", "c"},
    {39, "HistorySub_Converstaion_Detail", "vd"},
};

const ProtocolHead HistorySubInfoHead[4] = {
    {3, "HistorySubInfo_MAX", Header},
    {40, "HistorySubInfo_List", "l"},
    {41, "HistorySubInfo_Converstaion", "c"},
    {42, "HistorySubInfo_Converstaion_Detail", "vd"},
};

// A general row must stand before the rows that refine it, as MESSAGE and SYSTEM do. The number
// after a pattern is the chain length wanted from that row on: GroupINFO asks for 3, itself plus
// one entry from each of its two sub tables.
const ProtocolHead protocolHeadALL[14] = {
    {13, "Protocol_MAX", Header},
    {1, "MESSAGE", "m/([\\s\\S]*)"},
    {2, "MESSAGE_INFO", "m/i/([\\s\\S]*@[\\s\\S]*)/([\\s\\S]*)", 2, messageSubHead},
    {3, "SYSTEM", "s/([\\s\\S]*)"},
    {4, "GroupCMD", "s/g/c/([\\s\\S]*@[\\s\\S]*)/([\\s\\S]*)", 2, groupCMDProtocolHead},
    {5, "GroupINFO", "s/g/i/([\\s\\S]*@[\\s\\S]*)/([\\s\\S]*)/([\\s\\S]*)", 3, groupInfoProtocolHead,
     groupCMDProtocolHead},
    {6, "ConferenceCMD", "s/c/c/([\\s\\S]*@[\\s\\S]*)/([\\s\\S]*)", 2},
    {7, "ConferenceINFO", "s/c/i/([\\s\\S]*@[\\s\\S]*)/([\\s\\S]*)", 2},
    {8, "FriendCMD", "s/f/c/([\\s\\S]*@[\\s\\S]*)/([\\s\\S]*)", 2, friendSubCmdProtocolHead},
    {9, "FriendInfo", "s/f/i/([\\s\\S]*@[\\s\\S]*)/([\\s\\S]*)", 2, friendSubInfoProtocolHead},
    {10, "RemoteDesktopCMD", "s/r/c/([\\s\\S]*@[\\s\\S]*)/([\\s\\S]*)", 2, remoteDesktopSubCmdProtocolHead},
    {11, "RemoteDesktopINFO", "s/r/i/([\\s\\S]*@[\\s\\S]*)/([\\s\\S]*)", 2, remoteDesktopSubInfoProtocolHead},
    {12, "HistoryCMD", "s/h/c/([\\s\\S]*@[\\s\\S]*)/([\\s\\S]*)", 2, HistorySubCmdProtocolHead},
    {13, "HistoryINFO", "s/h/i/([\\s\\S]*@[\\s\\S]*)/([\\s\\S]*)", 2, HistorySubInfoHead},
};

namespace {
// Every row's pattern, prepared once and shared (matching changes nothing in it).
const TopicPattern &patternOf(const ProtocolHead &row)
{
    // The key is the pattern's address, not its text, so a row outside these tables can miss even
    // when its text is the same.
    static const std::unordered_map<const char *, TopicPattern> patterns = [] {
        std::unordered_map<const char *, TopicPattern> map;
        for (const ProtocolHead *table :
             {protocolHeadALL, messageSubHead, groupCMDProtocolHead, groupInfoProtocolHead, friendSubCmdProtocolHead,
              friendSubInfoProtocolHead, remoteDesktopSubCmdProtocolHead, remoteDesktopSubInfoProtocolHead,
              HistorySubCmdProtocolHead, HistorySubInfoHead}) {
            for (unsigned i = 0; i <= table[0].id; ++i)
                map.emplace(table[i].pattern, TopicPattern(table[i].pattern));
        }
        return map;
    }();
    const auto it = patterns.find(row.pattern);
    if (it != patterns.end())
        return it->second;
    // Such a pattern is prepared anew on each call, and the reference holds only until this thread
    // asks for the next one.
    static thread_local std::unique_ptr<TopicPattern> other;
    other.reset(new TopicPattern(row.pattern));
    return *other;
}

// Bytes as a QString round trip would leave them: invalid UTF-8 becomes U+FFFD.
std::string asUtf8Text(const char *bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        if (uchar(bytes[i]) >= 0x80)
            return QString::fromUtf8(bytes, int(size)).toUtf8().toStdString();
    }
    return std::string(bytes, size);
}

std::string replaceAll(std::string text, const std::string &what, const std::string &with)
{
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text cannot loop forever.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Puts the JID into a template and, on request, cuts the final '#', which MQTT allows in
// subscriptions but not in published topics.
std::string fromTemplate(const char *topicTemplate, const std::string &jid, bool dropWildcard)
{
    std::string topic = replaceAll(topicTemplate, JidPlaceholder, jid);
    if (dropWildcard && !topic.empty() && topic.back() == '#')
        topic.pop_back();
    return topic;
}

bool replaceFirst(std::string &text, const char *what, const char *with)
{
    const size_t at = text.find(what);
    if (at == std::string::npos)
        return false;
    text.replace(at, std::strlen(what), with);
    return true;
}
} // namespace

MqttMesaageProtocol::MqttMesaageProtocol(const char *topicText)
{
    if (topicText)
        fromTopic(topicText);
}

MqttMesaageProtocol::~MqttMesaageProtocol()
{
    deleteProtocol(head.next);
}

bool MqttMesaageProtocol::fromTopic(const char *topicText)
{
    deleteProtocol(head.next);
    head = ProtocolHead();
    topic = topicText ? topicText : "";

    // Refused before any matching: no topic of the grammar is this long.
    if (topic.size() > MaxTopicBytes) {
        valid = false;
        return false;
    }
    ProtocolHead *first = nullptr;
    // The top level stops at row 3 because the later rows are reached through SYSTEM. Going
    // further would match s/g/i/room@host/r/k again at row 5 and replace the chain 3, 5, 20, 13
    // with one that lacks the leading 3.
    valid = topicText && parseText(protocolHeadALL, topic.data(), topic.size(), &first, 0, 3);
    if (first) {
        // The copied next pointer hands the rest of the chain to head, so only the first node
        // itself is freed.
        head = *first;
        delete first;
    }
    // A bare "s/..." is no system message.
    if (valid && head.id == 3)
        valid = subCount() >= 2;
    if (valid)
        valid = validePickVlaues(&head);
    return valid;
}

bool MqttMesaageProtocol::parseTopic(const ProtocolHead *table, const char *text, ProtocolHead **out, unsigned from,
                                     unsigned to)
{
    if (!table || !text || !out)
        return false;
    return parseText(table, text, std::strlen(text), out, from, to);
}

// Builds the chain in *out, recursing first into later rows and then into sub tables. For
// s/g/c/room@host/k it matches SYSTEM, finds GroupCMD in the recursion, takes room@host as jid and
// looks k up among the group commands, which gives the ids 3, 4, 13. The caller owns the chain.
bool MqttMesaageProtocol::parseText(const ProtocolHead *table, const char *text, size_t size, ProtocolHead **out,
                                    unsigned from, unsigned to)
{
    std::vector<TopicPattern::Capture> captures;
    for (unsigned i = from; i <= to;) {
        const ProtocolHead &row = table[i];
        // A row counts only when it matches from the start of the text.
        if (!patternOf(row).match(text, size, captures)) {
            ++i;
            continue;
        }

        if (!*out)
            *out = new ProtocolHead();
        // A later match at this level replaces what an earlier one built, so the old tail is freed
        // before the node is overwritten.
        deleteProtocol((*out)->next);
        **out = row;
        (*out)->next = nullptr;

        // A later row of this table may be more specific.
        parseText(table, text, size, &(*out)->next, i + 1, table[0].id);

        // Only the most specific row reads its captures. For m/i/a@b/n the MESSAGE row captures
        // i/a@b/n, which would overwrite the jid a@b found by MESSAGE_INFO.
        if (!(*out)->next) {
            ProtocolHead **tail = &(*out)->next;
            for (size_t k = 1; k <= captures.size(); ++k) {
                const char *value = text + captures[k - 1].start;
                const size_t length = captures[k - 1].length;
                if (std::memchr(value, '@', length)) {
                    jid = asUtf8Text(value, length);
                    continue;
                }
                if (k == 1)
                    continue;
                const ProtocolHead *subTable = k == 2 ? row.firstSubTable : k == 3 ? row.secondSubTable : nullptr;
                if (!subTable)
                    continue;
                // An unknown value leaves the chain short, and validePickVlaues then refuses the
                // topic.
                if (!parseText(subTable, value, length, tail, 0, subTable[0].id))
                    break;
                tail = &(*tail)->next;
            }
        }
        // The recursion above has already tried the next row.
        i += 2;
    }
    return *out && (*out)->id != 0;
}

// Each row with a count needs exactly that many nodes from itself to the end. In s/g/c/a@b/z no
// group command is z, so GroupCMD counts 1 instead of 2 and the topic is refused.
bool MqttMesaageProtocol::validePickVlaues(const ProtocolHead *node) const
{
    for (; node; node = node->next) {
        if (node->valueCount != 0 && subHeadCount(node) != node->valueCount)
            return false;
    }
    return true;
}

unsigned MqttMesaageProtocol::subHeadCount(const ProtocolHead *node)
{
    unsigned count = 0;
    for (; node; node = node->next)
        ++count;
    return count;
}

unsigned MqttMesaageProtocol::subCount() const
{
    return subHeadCount(&head);
}

// Frees the given node and those behind it, so pass head.next and not head, which is a member.
void MqttMesaageProtocol::deleteProtocol(ProtocolHead *node)
{
    while (node) {
        ProtocolHead *next = node->next;
        delete node;
        node = next;
    }
}

std::string MqttMesaageProtocol::getCmdDesc(const ProtocolHead *node)
{
    std::string description;
    for (; node; node = node->next)
        description += std::string("/") + (node->name ? node->name : "");
    return description;
}

std::string MqttMesaageProtocol::getCmdDescribe() const
{
    // A chain that was never parsed has no description.
    return head.id == 0 && !head.next ? std::string() : getCmdDesc(&head);
}

// True when the chain ends within the given ids and agrees with them up to there. The chain 3, 4,
// 13 matches the ids 3, 4, 13 but not 3, 4, because a node is left over; ids behind the chain's
// end are not read.
bool MqttMesaageProtocol::vmactchSysProtocol(unsigned n, va_list ids) const
{
    // The chain is walked as the ids are read; an id of 0 ends them.
    const ProtocolHead *node = &head;
    for (unsigned i = 0; i < n; ++i) {
        const quint32 id = va_arg(ids, quint32);
        if (id == 0)
            break;
        if (node->id != id)
            return false;
        node = node->next;
        if (!node)
            return true;
    }
    return node->id == 0;
}

bool MqttMesaageProtocol::mactchSysProtocol(unsigned n, ...) const
{
    va_list ids;
    va_start(ids, n);
    const bool matched = vmactchSysProtocol(n, ids);
    va_end(ids);
    return matched;
}

// Builds a topic from a main row id and its sub ids, n counting them all: a@b with 4, 13 gives
// s/g/c/a@b/k. The parsed chain starts with SYSTEM, so matching it takes 3, 4, 13. A false from
// the checks before the parse leaves topic and head as they were, though jid may already be new.
bool MqttMesaageProtocol::vfromSysProtocol(const char *jidText, unsigned n, va_list ids)
{
    if (n == 0)
        return false;
    const quint32 rowId = va_arg(ids, quint32);
    if (rowId == 0)
        return false;
    std::vector<quint32> subIds;
    for (unsigned i = 1; i < n; ++i) {
        const quint32 id = va_arg(ids, quint32);
        if (id == 0)
            break;
        subIds.push_back(id);
    }

    jid = jidText ? jidText : "";

    const ProtocolHead *row = nullptr;
    for (unsigned i = 1; i <= protocolHeadALL[0].id; ++i) {
        if (protocolHeadALL[i].id == rowId) {
            row = &protocolHeadALL[i];
            break;
        }
    }
    if (!row)
        return false;
    if (row->valueCount != 0 && subIds.size() != row->valueCount - 1)
        return false;
    // Only the rows with a JID group can be built.
    if (row->valueCount == 0)
        return false;

    std::string text = row->pattern;
    replaceFirst(text, JidGroup, jid.c_str());
    for (size_t position = 0; position < subIds.size(); ++position) {
        const ProtocolHead *subTable = position == 0 ? row->firstSubTable : row->secondSubTable;
        const ProtocolHead *entry = nullptr;
        for (unsigned i = 1; subTable && i <= subTable[0].id; ++i) {
            if (subTable[i].id == subIds[position]) {
                entry = &subTable[i];
                break;
            }
        }
        if (!entry)
            return false;
        replaceFirst(text, ValueGroup, entry->pattern);
    }
    // Parsing the built text sets the remaining fields and refuses an s/ topic whose JID has no
    // '@', since its row no longer matches.
    return fromTopic(text.c_str());
}

bool MqttMesaageProtocol::fromSysProtocol(const char *jidText, unsigned n, ...)
{
    va_list ids;
    va_start(ids, n);
    const bool built = vfromSysProtocol(jidText, n, ids);
    va_end(ids);
    return built;
}

bool MqttMesaageProtocol::fromMessageProtocol(const char *jidText, const char *sub)
{
    const std::string text = std::string("m/") + (jidText ? jidText : "") + "/" + (sub ? sub : "");
    return fromTopic(text.c_str());
}

// Lists the subscription filters for one JID. The closing # covers any depth, which s/g/i topics
// need with two levels after the JID; m/ntc/# does not depend on the JID.
std::list<std::string> MqttMesaageProtocol::getRecieveTopic(std::string jidText)
{
    static const char *const templates[] = {
        "m/i/<jid>/#",   "s/g/i/<jid>/#", "s/g/c/<jid>/#", "s/c/c/<jid>/#", "s/c/i/<jid>/#",
        "s/f/c/<jid>/#", "s/f/i/<jid>/#", "s/r/c/<jid>/#", "s/r/i/<jid>/#", "s/h/i/<jid>/#",
    };
    std::list<std::string> topics;
    for (const char *topicTemplate : templates)
        topics.push_back(fromTemplate(topicTemplate, jidText, false));
    topics.push_back("m/ntc/#");
    return topics;
}

// Ends in a slash so that a sub letter can follow: m/i/a@b/ plus n is a MESSAGE_NORMAL topic.
std::string MqttMesaageProtocol::getSendToTopic(std::string jidText)
{
    return fromTemplate("m/i/<jid>/#", jidText, true);
}

// Needs an '@' and a slash after it: m/a@b/ passes, m/a@b does not.
bool MqttMesaageProtocol::parseMesageTopic(const char *topicText)
{
    if (!topicText || std::strlen(topicText) > MaxTopicBytes)
        return false;
    static const QRegularExpression withSub(QStringLiteral("m/(([\\s\\S]*)@([\\s\\S]*))/([\\s\\S]*)/"));
    static const QRegularExpression bare(QStringLiteral("m/(([\\s\\S]*)@([\\s\\S]*))/"));
    const QString text = QString::fromUtf8(topicText);
    return withSub.match(text).hasMatch() || bare.match(text).hasMatch();
}

// Needs a second slash after the '@', unlike parseMesageTopic: m/a@b/sync/ passes, m/a@b/ does
// not.
bool MqttMesaageProtocol::parseSystemTopic(const char *topicText)
{
    if (!topicText || std::strlen(topicText) > MaxTopicBytes)
        return false;
    static const QRegularExpression withSub(QStringLiteral("m/(([\\s\\S]*)@([\\s\\S]*))/([\\s\\S]*)/"));
    return withSub.match(QString::fromUtf8(topicText)).hasMatch();
}

std::string MqttMesaageProtocol::getDeviceTopic(QString jidText)
{
    return fromTemplate("m/<jid>/deviceId/#", jidText.toUtf8().toStdString(), true);
}

std::string MqttMesaageProtocol::getSyncMessageTopic(QString jidText)
{
    return fromTemplate("m/<jid>/sync/#", jidText.toUtf8().toStdString(), true);
}

// For a@b this gives s/g/c/a@b/f, the topic of the GroupSub_Refresh command.
std::string MqttMesaageProtocol::getFreshGroupTopic(QString jidText)
{
    return fromTemplate("s/g/c/<jid>/f#", jidText.toUtf8().toStdString(), true);
}

} // namespace chatwire
