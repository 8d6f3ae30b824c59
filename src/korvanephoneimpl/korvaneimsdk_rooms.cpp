// The IM adapter's room commands and the room events that keep grouptalk and contact_grouptalk in
// step with the IM service.

#include "korvanephoneimpl/korvaneimsdk.h"

#include "contact/contactmanager.h"
#include "contact/singlecontactupdater.h"
#include "database/DataBase.h"
#include "libchatwire/roomlist.h"
#include "loginflag.h"
#include "phone/utils.h"
#include "softphonemanager/softphonemanager.h"
#include "outsidejson.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <vector>

namespace {

// Room events (the library's group sub-commands).
enum RoomEvent {
    GroupCreated = 10,
    GroupReleased = 11,
    MembersInvited = 12,
    MemberKicked = 13,
    NameSet = 14,
    TypeChanged = 20,
};

// A room of this many members or more keeps the avatar it has when it is created or grows.
constexpr int kAvatarRebuildBelow = 10;
// Rooms of a full list stored per main-thread job.
constexpr size_t kRoomsPerPage = 16;

// Body types of the notices stored in a room's conversation.
constexpr int kNoticeGroupCreate = 15;
constexpr int kNoticeGroupInvite = 16;
// The room event notice the chat shows as a line of its own (GROUP_KICK).
constexpr int kNoticeGroupRelease = 9;

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

QString plainId(const QString &id)
{
    return Utils::parseImAddr(id).user;
}

QString ownDomain()
{
    return SoftPhoneManager::instance()->getDefaultDomain();
}

QString fullId(const QString &plain)
{
    return plain + QLatin1Char('@') + ownDomain();
}

// A notice in the room's conversation, stored as read; it never goes to the network.
SMS_STRUCT roomNotice(const QString &room, const QString &creator, int type, const QString &text)
{
    SMS_STRUCT notice;
    notice.from = plainId(creator);
    notice.to = plainId(room);
    notice.groupTalk = true;
    notice.smsFlag = 1;
    notice.securityLevel = 5;
    const QDateTime now = QDateTime::currentDateTime();
    notice.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces) + now.toString(QStringLiteral("yyMMddhhmmss"));
    notice.sendTime = now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    notice.text = QString::fromUtf8(
        QJsonDocument(QJsonObject {{QStringLiteral("message_text"), text}}).toJson(QJsonDocument::Compact));
    notice.type = type;
    return notice;
}

// The name a member is shown by in a notice: the contact's name, else the plain id.
QString displayName(const QString &plain)
{
    const QString name = ContactManager::getInstance()->getNameById(plain);
    return name.isEmpty() ? plain : name;
}

} // namespace

// ---- commands --------------------------------------------------------------------------------------

QList<CONTACT_STRUCT> KorvaneImSDK::refreshProfiles(const QString &accounts)
{
    // Blocking, on the adapter's thread and without the adapter's mutex: its local event loop may
    // run other queued requests meanwhile.
    SingleContactUpdater lookup;
    const QList<CONTACT_STRUCT> profiles = lookup.getContact(accounts);
    storeLookedUpContacts(profiles);
    return profiles;
}

void KorvaneImSDK::createMucRoom(const QString &room_uuid, const QString &roomName, QString invites, ROOM_TYPE type)
{
    const QList<CONTACT_STRUCT> profiles = refreshProfiles(invites);
    QString name = roomName;
    if (name.isEmpty()) {
        QStringList names;
        for (const CONTACT_STRUCT &contact : profiles)
            if (!contact.name.isEmpty())
                names << contact.name;
        name = names.join(QStringLiteral("、"));
    }
    bool created = false;
    const bool signedIn
        = withImLib([&](Message_lib &lib) { created = lib.createMucRoom(room_uuid, name, invites, type); });
    qDebug() << "KorvaneImSDK::createMucRoom" << room_uuid << "type:" << int(type)
             << "result:" << (!signedIn ? "not signed in" : created ? "success" : "failed");
    emit createRoomStatus(room_uuid, name, created);
}

bool KorvaneImSDK::inviteToRoom(const QString &roomName, const QString &invites)
{
    refreshProfiles(invites);
    const QString room = fullId(roomName);
    QStringList kept;
    for (const QString &member : invites.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!exist_in_message_group(room, fullId(member)))
            kept << member;
    // Sent also when every invitee is a member already: the service answers with the room.
    bool sent = false;
    withImLib([&](Message_lib &lib) { sent = lib.inviteToRoom(roomName, kept.join(QLatin1Char(','))); });
    qDebug() << "KorvaneImSDK::inviteToRoom" << roomName << "new members:" << kept.size() << (sent ? "sent" : "not sent");
    return sent;
}

bool KorvaneImSDK::destoryRoom(const QString &roomName)
{
    bool sent = false;
    withImLib([&](Message_lib &lib) { sent = lib.destoryRoom(roomName); });
    qDebug() << "KorvaneImSDK::destoryRoom" << roomName << sent;
    return sent;
}

bool KorvaneImSDK::kickFromRoom(const QString &roomName, const QString &memberID)
{
    bool sent = false;
    withImLib([&](Message_lib &lib) { sent = lib.kickFromRoom(roomName, memberID); });
    qDebug() << "KorvaneImSDK::kickFromRoom" << roomName << memberID << "result:" << sent;
    return sent;
}

void KorvaneImSDK::setRoomHumanName(const QString &roomName, const QString &newName)
{
    bool sent = false;
    withImLib([&](Message_lib &lib) { sent = lib.setRoomHumanName(roomName, newName); });
    qDebug() << "KorvaneImSDK::setRoomHumanName" << roomName << sent;
}

bool KorvaneImSDK::modifyRoomType(KVR_STRING jid, ROOM_TYPE type)
{
    bool sent = false;
    withImLib([&](Message_lib &lib) { sent = lib.modifyRoomType(jid, type); });
    qDebug() << "KorvaneImSDK::modifyRoomType" << jid << int(type) << sent;
    return sent;
}

// ---- events ----------------------------------------------------------------------------------------

void KorvaneImSDK::MucServiceRefresh(QString json)
{
    // One full list per sign-in: a sign-in sets the flag again.
    if (!LoginFlag::instance()->roomRefreshPending.exchange(false)) {
        qDebug() << "MucServiceRefresh: the room list of this sign-in was applied already";
        return;
    }
    applyRoomList(json);
}

void KorvaneImSDK::applyRoomList(const QString &json)
{
    RoomList list;
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonDocument document = OutsideJson::parse(json.toUtf8(), &verdict);
    if (document.isObject())
        list.fromJson(document.object());
    else
        qWarning() << "MucServiceRefresh: the room list is no JSON object:"
                   << (verdict != OutsideJson::Accepted ? OutsideJson::describe(verdict) : "another value")
                   << "length:" << json.size();
    qDebug() << "MucServiceRefresh rooms:" << list.rooms.size();

    ContactManager *contacts = ContactManager::getInstance();
    QStringList rooms;
    QSet<QString> seen;
    std::vector<const Room *> all;
    for (const auto &roomEntry : list.rooms)
        all.push_back(roomEntry.second);
    // A page of rooms with all their members in one job of the main thread: a job per room, and
    // before that per member, kept it busy for seconds on a sign-in to a few hundred rooms.
    for (size_t first = 0; first < all.size(); first += kRoomsPerPage) {
        if (!isRunning()) {
            qDebug() << "MucServiceRefresh: signed out, refresh stopped";
            return;
        }
        const size_t end = std::min(all.size(), first + kRoomsPerPage);
        QVector<DataBase::RoomEntry> page;
        QVector<QStringList> plainIds;
        for (size_t i = first; i < end; ++i) {
            const Room &room = *all[i];
            const QString creator = fromUtf8(room.creater);
            DataBase::RoomEntry entry {fromUtf8(room.jid), fromUtf8(room.name), room.type, fromUtf8(room.join_time), {}};
            QStringList ids;
            for (const auto &memberEntry : room.members) {
                const QString member = fromUtf8(memberEntry.first);
                entry.members.append({member, fromUtf8(memberEntry.second->name), member == creator ? 1 : 0});
                ids << plainId(member);
            }
            page << entry;
            plainIds << ids;
            rooms << entry.address;
        }
        const QVector<DataBase::RoomRefresh> stored = DataBase::refreshRooms(page);

        QVector<QPair<QString, QStringList>> avatars;
        for (int i = 0; i < page.size(); ++i) {
            for (const QString &plain : plainIds.at(i)) {
                if (!isRunning()) {
                    qDebug() << "MucServiceRefresh: signed out, refresh stopped";
                    return;
                }
                if (!seen.contains(plain)) {
                    seen.insert(plain);
                    if (contacts->contactNeedUpdate(plain))
                        refreshProfiles(plain);
                }
            }
            if (stored.at(i).membersGone || stored.at(i).added > 0)
                avatars.append({page.at(i).address, plainIds.at(i)});
        }
        createGroupHeads(avatars);
    }
    DataBase::updateRoomList(rooms);
    imServiceRefreshEnd();
}

void KorvaneImSDK::MucRoomChanged(Room &room, int event)
{
    const QString jid = fromUtf8(room.jid);
    const QString name = fromUtf8(room.name);
    const QString creator = fromUtf8(room.creater);
    qDebug() << "MucRoomChanged event:" << event << "room:" << jid << "members:" << room.members.size();
    DataBase database;

    switch (event) {
    case GroupCreated:
    case MembersInvited: {
        imServiceMucroomRefresh(jid, name, true, room.type, &database, QString());
        QStringList plainIds;
        QString joined;
        for (const auto &memberEntry : room.members) {
            const QString member = fromUtf8(memberEntry.first);
            const bool isNew = imRoomMembersRefresh(jid, member, fromUtf8(memberEntry.second->name), true,
                                                    member == creator, &database, true);
            const QString plain = plainId(member);
            plainIds << plain;
            if (isNew)
                joined += displayName(plain) + QStringLiteral("、");
        }
        if (int(room.members.size()) < kAvatarRebuildBelow)
            createGroupHead(jid, plainIds);
        SMS_STRUCT notice;
        if (event == GroupCreated) {
            notice = roomNotice(jid, creator, kNoticeGroupCreate,
                                displayName(plainId(creator)) + tr("发起了新的群聊"));
        } else {
            joined.chop(1);
            notice = roomNotice(jid, creator, kNoticeGroupInvite, joined + tr("加入了群聊"));
        }
        // Stored and reported like a sent message, but never published: every member gets the room
        // event itself and writes its own notice.
        AbstractImSDK::sendTextMessageTo(notice);
        if (event == GroupCreated)
            emit createRoomSuccess(plainId(jid), name, plainId(creator));
        break;
    }
    case GroupReleased:
        // The room ends for its creator and every member alike: it leaves the user's groups, its
        // members go, so its chat takes no more messages, and the chat says why. A release heard
        // again changes nothing.
        if (!DataBase::dissolveRoom(jid)) {
            qDebug() << "MucRoomChanged: release of a room unknown or dissolved already" << jid;
            break;
        }
        AbstractImSDK::sendTextMessageTo(roomNotice(jid, creator, kNoticeGroupRelease, tr("群聊已解散")));
        imServiceRefreshEnd();
        break;
    case MemberKicked: {
        qDebug() << "GroupSub_Kick" << jid;
        // The members gone go first: the own account kicked is then no member any more, and the room
        // stops being one of the user's.
        for (const QString &stored : getMemberListOfName2(jid))
            if (!room.members.count(stored.toUtf8().toStdString()))
                deleteRoomMember(jid, stored, &database);
        if (!exist_in_message_group(jid, fullId(SoftPhoneManager::instance()->getPhone())))
            imServiceMucroomRefresh(jid, name, false, room.type, &database, QString());
        QStringList plainIds;
        for (const auto &memberEntry : room.members) {
            const QString member = fromUtf8(memberEntry.first);
            imRoomMembersRefresh(jid, member, fromUtf8(memberEntry.second->name), true, member == creator,
                                 &database, true);
            plainIds << plainId(member);
        }
        // Plain ids, as for the other events: the composer matches heads and names by them.
        createGroupHead(jid, plainIds);
        imServiceRefreshEnd();
        break;
    }
    case NameSet:
        imServiceMucroomRefresh(jid, name, true, room.type, &database, QString());
        imServiceRefreshEnd();
        break;
    case TypeChanged:
        updateLocalRoomType(jid, room.type);
        imServiceRefreshEnd();
        break;
    default:
        break;
    }
}
