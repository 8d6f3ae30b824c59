#pragma once

#include "chatwire_global.h"

// Kind of a chat body ("bt" of the envelope). The library passes it through unchanged; its values are
// those of the program's message types.
enum MESSAGE_BODY_TYPE {
    MESSAGE_BODY_INIT = 0,
    MESSAGE_BODY_TEXT = 1,
    MESSAGE_BODY_AUDIO = 2,
    MESSAGE_BODY_IMAGE = 3,
    MESSAGE_BODY_FILE = 4,
    MESSAGE_BODY_LIVE_SAHRE = 5,
    MESSAGE_BODY_NOTICE_SINGLE = 6,
    MESSAGE_BODY_NOTICE_ALL = 7,
    MESSAGE_BODY_AT = 8,
    MESSAGE_BODY_GROUP_KICK = 9,
    MESSAGE_BODY_SINGLE_CALL_RECORD = 10,
    MESSAGE_BODY_REMOTE_DESKTOP = 11,
    MESSAGE_BODY_CREATE_WHITEBOARD = 12,
    MESSAGE_BODY_SHAR_CALENDAR = 13,
    MESSAGE_BODY_SHAR_CONFERENCE = 14,
    MESSAGE_BODY_GROUP_CREATE = 15,
    MESSAGE_BODY_GROUP_INVITE = 16,
};

// Status of a message ("status" of the status commands). The library passes it through unchanged; its
// values are those of the program's message states, and a read receipt sends MSG_READED.
enum MSG_STATUS {
    MSG_UNREAD = 0,
    MSG_READED = 1,
    MSG_REVOKE = 2,
    MSG_REMOVE = 3,
    MSG_NOT_SEND = 10,
    MSG_SENDING = 11,
    MSG_SENT = 12,
    MSG_SEND_ERROR = 13,
};

// Kind of a group room ("type" of the room JSON), passed through unchanged.
enum ROOM_TYPE {
    ROOM_TYPE_GROUP = 0,
    // A room that is not listed among the user's groups, for example the room of a booked meeting.
    ROOM_TYPE_UNLISTED = 1,
};

// Group commands, also the change code of a room notification.
enum GroupSubCmd {
    GroupSub_Create = 10,
    GroupSub_Release = 11,
    GroupSub_Invite = 12,
    GroupSub_Kick = 13,
    GroupSub_SetGroupName = 14,
    GroupSub_Exit = 15,
    GroupSub_Query = 16,
    GroupSub_Join = 17,
    GroupSub_SetRoomCreater = 18,
    GroupSub_Refresh = 19,
    GroupSub_Modify_Type = 20,
};

#include "MediaInfo.h"

#include <QString>

#include <string>

class ImEventReciever;
class ImMUCEventReciever;

namespace chatwire {
class MessagePrivate;
}

// The IM library's one entry: a session of one user on the IM broker. Events come back through the two
// receivers: ImEventReciever on the push client's network thread, ImMUCEventReciever on the session's
// room worker. Both receivers must outlive the object. Arguments named from are ignored: the library
// always sends as the session's own id.
class CHATWIRE_EXPORT Message_lib
{
public:
    Message_lib(ImEventReciever *receiver, ImMUCEventReciever *roomReceiver, std::string deviceId,
                std::string deviceName);
    ~Message_lib();

    Message_lib(const Message_lib &) = delete;
    Message_lib &operator=(const Message_lib &) = delete;

    bool registerToImServer(QString serverAddr, int port, QString userID, QString userPWD, int securityLevel,
                            QString domain, QString cellphone);
    bool unRegisterToImServer();

    bool sendTextMessageTo(QString from, QString to, int secLevel, QString text, MESSAGE_BODY_TYPE bodyType,
                           bool isGroupTalk, QString uuid, QString sendTime);
    void sendLocation(QString uid, QString lat, QString longt);
    bool modifyMessageStatus(QString uuid, MSG_STATUS status);
    void startSyncMessage(QString msgUuid);
    void startPullMessage(int pullType, int start, int count, QString msgUuid);
    void fetchConversations(MediaInfo::MessageType messageType, int page, int pagesize);
    void getMsgByConvid(QString convId, int page, int pagesize);

    bool createMucRoom(QString roomId, QString name, QString invites, ROOM_TYPE type);
    bool destoryRoom(QString roomId);
    bool inviteToRoom(QString roomId, QString members);
    bool kickFromRoom(QString roomId, QString members);
    bool setRoomHumanName(QString roomId, QString name);
    bool modifyRoomType(QString roomId, ROOM_TYPE type);
    bool setRoomCreater(QString roomId, QString memberId);

    bool addFriend(QString from, QString peer, QString text);
    bool acceptFriend(QString from, QString peer, QString text);
    bool delFriend(QString from, QString peer);
    bool setFriendPropoties(QString from, QString peer, QString properties);
    bool listFriends(int type, int count, QString lastFriendId);

    bool remoteDesktopControl(QString from, QString peer, QString json);
    bool remoteDesktopBeControl(QString from, QString peer, QString json);
    bool remoteDesktopControlReply(QString from, QString peer, QString json);
    bool remoteDesktopBeControlReply(QString from, QString peer, QString json);

    int acceptSubScribe(QString jid, bool accept);
    int subScribe(QString jid, QString text);
    int unSubScribe(QString jid, QString text);
    void uploadVCardInfo(QString vcard);

private:
    chatwire::MessagePrivate *d;
};

// The receivers come with the API.
#include "imeventreciever.h"
#include "immuceventreciever.h"
