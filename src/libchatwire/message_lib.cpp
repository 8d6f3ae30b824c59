/*
 * Forwards the library's public calls to one MessagePrivate, which holds the broker connection and
 * does the work. The subscription and vCard calls go one step further, to the contact manager
 * which that object owns. Nothing is checked, queued or cached at this level, so results, blocking
 * and threading are those of the private methods. Constructing the object opens no connection;
 * registerToImServer does that, and destroying the object closes it.
 */
#include "message_lib.h"

#include "contactmanager.h"
#include "messageprivate.h"

// Both receiver interfaces get their destructors compiled here, once, instead of in each source
// that includes their headers.
ImEventReciever::~ImEventReciever() = default;
ImMUCEventReciever::~ImMUCEventReciever() = default;

// The private object is owned here, while the receivers are passed on as bare pointers that are
// not deleted. An empty deviceId or deviceName is allowed: MessagePrivate fills in a stored id or
// a name made from the system.
Message_lib::Message_lib(ImEventReciever *receiver, ImMUCEventReciever *roomReceiver, std::string deviceId,
                         std::string deviceName)
    : d(new chatwire::MessagePrivate(receiver, roomReceiver, deviceId, deviceName))
{
}

Message_lib::~Message_lib()
{
    // This also ends a running session, since ~MessagePrivate disconnects first. It waits for a
    // room report in progress, so the room receiver must still exist at this point.
    delete d;
}

bool Message_lib::registerToImServer(QString serverAddr, int port, QString userID, QString userPWD, int securityLevel,
                                     QString domain, QString cellphone)
{
    // True means that connecting has begun, not that the broker answered;
    // ImEventReciever::connected tells that. A session still open is closed first.
    return d->registerToServer(serverAddr, port, userID, userPWD, securityLevel, domain, cellphone);
}

bool Message_lib::unRegisterToImServer()
{
    // Without a session this still returns true, so calling it twice does no harm.
    return d->disconnectToIMServer();
}

bool Message_lib::sendTextMessageTo(QString from, QString to, int secLevel, QString text, MESSAGE_BODY_TYPE bodyType,
                                    bool isGroupTalk, QString uuid, QString sendTime)
{
    return d->sendTextMessageTo(from, to, secLevel, text, bodyType, isGroupTalk, uuid, sendTime);
}

void Message_lib::sendLocation(QString uid, QString lat, QString longt)
{
    d->sendLocation(uid, lat, longt);
}

bool Message_lib::modifyMessageStatus(QString uuid, MSG_STATUS status)
{
    return d->modifyMessageStatus(uuid, status);
}

void Message_lib::startSyncMessage(QString msgUuid)
{
    d->startSyncMessage(msgUuid);
}

void Message_lib::startPullMessage(int pullType, int start, int count, QString msgUuid)
{
    d->startPullMessage(pullType, start, count, msgUuid);
}

void Message_lib::fetchConversations(MediaInfo::MessageType messageType, int page, int pagesize)
{
    d->fetchConversations(messageType, page, pagesize);
}

void Message_lib::getMsgByConvid(QString convId, int page, int pagesize)
{
    d->getMsgByConvid(convId, page, pagesize);
}

bool Message_lib::createMucRoom(QString roomId, QString name, QString invites, ROOM_TYPE type)
{
    return d->createMucRoom(roomId, name, invites, type);
}

bool Message_lib::destoryRoom(QString roomId)
{
    return d->destoryRoom(roomId);
}

bool Message_lib::inviteToRoom(QString roomId, QString members)
{
    return d->inviteToRoom(roomId, members);
}

bool Message_lib::kickFromRoom(QString roomId, QString members)
{
    return d->kickFromRoom(roomId, members);
}

bool Message_lib::setRoomHumanName(QString roomId, QString name)
{
    return d->setRoomHumanName(roomId, name);
}

bool Message_lib::modifyRoomType(QString roomId, ROOM_TYPE type)
{
    return d->modifyRoomType(roomId, type);
}

bool Message_lib::setRoomCreater(QString roomId, QString memberId)
{
    return d->setRoomCreater(roomId, memberId);
}

bool Message_lib::addFriend(QString from, QString peer, QString text)
{
    return d->addFriend(from, peer, text);
}

bool Message_lib::acceptFriend(QString from, QString peer, QString text)
{
    return d->acceptFriend(from, peer, text);
}

bool Message_lib::delFriend(QString from, QString peer)
{
    // The private method takes a text as addFriend and acceptFriend do; the public call has none,
    // so a fixed word fills the command's body.
    return d->delFriend(from, peer, QStringLiteral("nothing"));
}

bool Message_lib::setFriendPropoties(QString from, QString peer, QString properties)
{
    return d->setFriendPropoties(from, peer, properties);
}

bool Message_lib::listFriends(int type, int count, QString lastFriendId)
{
    return d->listFriends(type, count, lastFriendId);
}

bool Message_lib::remoteDesktopControl(QString from, QString peer, QString json)
{
    return d->remoteDesktopControl(from, peer, json);
}

bool Message_lib::remoteDesktopBeControl(QString from, QString peer, QString json)
{
    return d->remoteDesktopBeControl(from, peer, json);
}

bool Message_lib::remoteDesktopControlReply(QString from, QString peer, QString json)
{
    return d->remoteDesktopControlReply(from, peer, json);
}

bool Message_lib::remoteDesktopBeControlReply(QString from, QString peer, QString json)
{
    return d->remoteDesktopBeControlReply(from, peer, json);
}

int Message_lib::acceptSubScribe(QString jid, bool accept)
{
    // The contact manager is made in MessagePrivate's constructor, so the pointer is valid before
    // registration as well.
    return d->getContactManager()->acceptSubScribe(jid, accept);
}

int Message_lib::subScribe(QString jid, QString text)
{
    return d->getContactManager()->subScribe(jid, text);
}

int Message_lib::unSubScribe(QString jid, QString text)
{
    return d->getContactManager()->unSubScribe(jid, text);
}

void Message_lib::uploadVCardInfo(QString vcard)
{
    d->getContactManager()->uploadVCardInfo(vcard);
}
