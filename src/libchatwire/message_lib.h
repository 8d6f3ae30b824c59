#pragma once

#include "chatwire_global.h"
#include "imenums.h"

#include <voicewire/MediaInfo.h>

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

    // True when the message was taken (sent or kept for the next connection), not yet delivered:
    // ImEventReciever::messageSent tells once the broker has it.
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
