// What the IM interface keeps in the signed-in user's database besides the messages themselves:
// conversations, friends, contacts and the address-book import, rooms and their members, call
// records, and the group and conference avatars. Most operations hand their arguments to one store
// operation; the others add a change signal, a server look-up or an avatar.

#include "instant_message/abstractimsdk.h"

#include "common/postedconnection.h"
#include "contact/contactmanager.h"
#include "contact/contactupdater.h"
#include "contact/singlecontactupdater.h"
#include "database/DataBase.h"
#include "database/DatabaseQueue2.h"
#include "imagepicker/image/buildimage.h"
#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"
#include "phone/utils.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/softphonemanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

namespace {
// Group and conference avatars both show at most the first nine members, so a change further down
// a member list cannot alter a picture.
const int kAvatarMembers = 9;

// Turns the numeric sex of a CONTACT_STRUCT back into the letter code that the contact cache and
// the store take. 1 gives "G"; every other value, the default 0 included, gives "B".
QString sexText(int sex)
{
    return sex == 1 ? QStringLiteral("G") : QStringLiteral("B");
}

// An exact text comparison with the signed-in number: an id that still carries a domain part would
// not match. The avatar code uses it to fetch the user's own picture from FileManager instead of
// looking it up as a contact's.
bool isOwnNumber(const QString &number)
{
    return number == SoftPhoneManager::instance()->getPhone();
}

QString ownHeadImage()
{
    return FileManager::getInstance()->getOwnHeadImagePath(false, QStringLiteral("B"), true);
}
} // namespace

// Runs once, at the end of the constructor, because the last connection here needs the
// ContactUpdater to exist already. A second call would double the connections and so handle each
// signal twice.
void AbstractImSDK::connectBookkeeping()
{
    // Posted where the arguments are the program's own types: see connectPosted.
    connectPosted(this, &AbstractImSDK::addNewContactSignal, this, &AbstractImSDK::addContact, Qt::QueuedConnection);
    // Queued, so the emitter goes on at once and the deletion runs later from this object's event
    // loop.
    connectPosted(this, &AbstractImSDK::delFriendSignal, this, &AbstractImSDK::delFriend, Qt::QueuedConnection);
    // The default connection type draws at once when the signal is emitted on this object's thread
    // and queues the call from any other thread. Either way the avatar is composed on this
    // object's thread.
    connect(this, &AbstractImSDK::createConferenceHeadImageSignal, this, &AbstractImSDK::createConferenceHeadImageSlot);
    // The batch look-up runs on its own worker thread; queueing brings each contact it finds over
    // to this object's thread before the cache and the store are touched.
    connect(contactUpdater(), &ContactUpdater::sipIdSoundSignal, this, &AbstractImSDK::updateSIPContacts,
            Qt::QueuedConnection);
}

// ---- plain forwarders ------------------------------------------------------------------------

QStringList AbstractImSDK::getFriendList()
{
    return DataBase::getFriendsList();
}

QStringList AbstractImSDK::getReadMessagePerson(const QString &uuid)
{
    return DataBase::getReadMessagePerson(uuid);
}

bool AbstractImSDK::findApplyList(const QString &id)
{
    return DataBase::findApplyList(id);
}

bool AbstractImSDK::isFrined(const QString &id)
{
    return DataBase::isFriends(id);
}

int AbstractImSDK::findUnreadAddFriendMessageCount()
{
    // The signed-in number is read afresh at each call, so the count follows a change of account.
    return DataBase::findUnreadAddFriendMessageCount(SoftPhoneManager::instance()->getPhone());
}

void AbstractImSDK::setAddFriendMessageReadStatus(const QString &id, bool read, bool all)
{
    DataBase::setAddFriendMessageReadStatus(id, read, all);
}

int AbstractImSDK::getGroupidByaddress(const QString &address, bool flag)
{
    return DataBase::getGroupidByaddress(address, flag);
}

// The same look-up as getGroupidByaddress with the flag fixed to false; the answer is a
// conversation id, not a contact id.
int AbstractImSDK::getidByphone(const QString &number)
{
    return DataBase::getGroupidByaddress(number, false);
}

bool AbstractImSDK::selectUnreadsms(const int &groupId, int &count, bool flag)
{
    return DataBase::selectUnreadsms(groupId, count, flag);
}

bool AbstractImSDK::getTopchatorStatus(int kind, int groupId)
{
    return DataBase::getTopchatorStatus(kind, groupId);
}

bool AbstractImSDK::getTopchatorStatusbynumber(int kind, const QString &address)
{
    return DataBase::getTopchatorStatusbynumber(kind, address);
}

int AbstractImSDK::getIndexIncontact(char letter, int kind)
{
    return DataBase::getIndexIncontact(letter, kind);
}

bool AbstractImSDK::setTopchatorSmsNoteStatus(int kind, int groupId, int value)
{
    return DataBase::setTopchatorSmsNoteStatus(kind, groupId, value);
}

int AbstractImSDK::getUnreadCount()
{
    return DataBase::getUnreadCount();
}

int AbstractImSDK::getUnreadCallCount()
{
    return DataBase::getUnreadCallCount();
}

// The overloads are told apart by the number of arguments alone. A day passed without a state
// would select the next one and be taken as a start time.
bool AbstractImSDK::delCallRecord(const QString &number, const QString &day, const int &state)
{
    return DataBase::delCallRecord(number, day, state);
}

bool AbstractImSDK::delCallRecord(const QString &number, const QString &startTime)
{
    return DataBase::delCallRecord(number, startTime);
}

bool AbstractImSDK::delCallRecord(const QString &number)
{
    return DataBase::delCallRecord(number);
}

QStringList AbstractImSDK::getPersonal(const QString &sql, const QVariantList &values)
{
    return DataBase::getPersonal(sql, values);
}

bool AbstractImSDK::insertCorporateData(const QString &name, const QString &phone, const QString &address)
{
    return DataBase::insertCorporate(name, phone, address);
}

QString AbstractImSDK::getCorporateData(const QString &number)
{
    return DataBase::getCorporateName(number);
}

QString AbstractImSDK::getGroupNameOfID(const QString &roomId)
{
    return DataBase::getGroupNameOfID(roomId);
}

void AbstractImSDK::updateGroupname(const QString &roomId, const QString &name)
{
    DataBase::updateGroupname(roomId, name);
}

QStringList AbstractImSDK::getMemberListOfName(const QString &room)
{
    return DataBase::getMemberListOfName(room);
}

QStringList AbstractImSDK::getMemberListOfName2(const QString &room)
{
    return DataBase::getMemberListOfName2(room);
}

bool AbstractImSDK::deleteInviteRequest(int id)
{
    return DataBase::deleteInviteRequest(id);
}

int AbstractImSDK::getGroupType(const QString &id)
{
    return DataBase::getGroupType(id);
}

QString AbstractImSDK::getName(const QString &number)
{
    return DataBase::getName(number, false);
}

QString AbstractImSDK::getFriendName(const QString &number)
{
    return DataBase::getFriendName(number);
}

int AbstractImSDK::getFriendstatus(const QString &number)
{
    return DataBase::getFriendstatus(number);
}

QString AbstractImSDK::getPhone(const QString &name)
{
    return DataBase::getPhone(name);
}

bool AbstractImSDK::isContact(const QString &number)
{
    return DataBase::isContact(number);
}

QString AbstractImSDK::getSipNumber(const QString &number)
{
    return DataBase::getSipNumber(number);
}

QByteArray AbstractImSDK::getHeadByphoneNum(const QString &number)
{
    return DataBase::getHeadByphoneNum(number);
}

QByteArray AbstractImSDK::getHeadByGroupName(const QString &roomId)
{
    return DataBase::getHeadByGroupName(roomId);
}

void AbstractImSDK::updateLocalRoomType(const QString &room, int type)
{
    DataBase::updateLocalRoomType(room, type);
}

// The DataBase argument is ignored, here and in the room operations below: they all go through the
// static store operations, so callers may pass null.
void AbstractImSDK::imServiceRefreshBegin(DataBase *)
{
    DataBase::imServiceRefreshBegin();
}

bool AbstractImSDK::imServiceMucroomRefresh(const QString &room, const QString &name, bool active, int type, DataBase *,
                                            const QString &joinTime)
{
    return DataBase::imServiceMucroomRefresh(room, name, active, type, joinTime);
}

void AbstractImSDK::imRoomMembersRefreshBegin(const QString &room, DataBase *)
{
    DataBase::imRoomMembersRefreshBegin(room);
}

// Ends without a write or a signal. Pages learn of changes from imServiceRefreshEnd, or from
// imRoomNewMemberJoined for an announced member.
void AbstractImSDK::imRoomMembersRefreshEnd(const QString &, DataBase *) { }

bool AbstractImSDK::deleteRoomMember(const QString &room, const QString &member, DataBase *)
{
    return DataBase::deleteRoomMember(room, member);
}

bool AbstractImSDK::exist_in_message_group(const QString &room, const QString &member)
{
    return DataBase::exist_in_message_group(room, member);
}

bool AbstractImSDK::isLocalPhone(const QString &number, const QString &areaCode)
{
    return DataBase::isLocalPhone(number, areaCode);
}

bool AbstractImSDK::updateMessageStatus(const QString &uuid, MSG_STATUS status)
{
    return DataBase::updateMessageStatus(uuid, status);
}

QMap<QString, int> AbstractImSDK::getUnreadSms(int groupId)
{
    return DataBase::getUnreadSms(groupId);
}

QStringList AbstractImSDK::getAllSms(int groupId)
{
    return DataBase::getAllSms(groupId);
}

QString AbstractImSDK::getUuidByMessageId(const int &messageId)
{
    return DataBase::getUuidByMessageId(messageId);
}

bool AbstractImSDK::updateCallrecordStatu(const QString &number, const QString &startTime)
{
    return DataBase::updateCallrecordStatu(number, startTime);
}

bool AbstractImSDK::updateCallrecordStatuunread(const QString &number, const int &state)
{
    return DataBase::updateCallrecordStatuunread(number, state);
}

bool AbstractImSDK::updateCallrecordEndTime(const QString &number, const QString &startTime, const QString &endTime)
{
    return DataBase::updateCallrecordEndTime(number, startTime, endTime);
}

bool AbstractImSDK::updateCallrecordEndTime2(const QString &uuid, const QString &endTime)
{
    return DataBase::updateCallrecordEndTime2(uuid, endTime);
}

// Deletes one conversation at a time in list order; an empty list does nothing. No change signal
// is emitted here, nor in the slot for single messages below.
void AbstractImSDK::deleteSmsBygroup_idSlot(const QList<int> &groupIds)
{
    for (int groupId : groupIds)
        DataBase::deleteSmsBygroup_id(groupId);
}

void AbstractImSDK::deleteSmsBySomeMessage_idSlot(QList<int> messageIds)
{
    for (int messageId : qAsConst(messageIds))
        DataBase::deleteSmsBymessage_id(messageId);
}

// ---- conversations, call records, friends ------------------------------------------------------

bool AbstractImSDK::updateUnreadsms(const int &groupId)
{
    // Counting first spares a write when nothing is unread, and lets the caller skip its own
    // refresh on false.
    if (DataBase::getUnreadCount(groupId) < 1)
        return false;
    DataBase::updateUnreadsms(groupId);
    return true;
}

bool AbstractImSDK::initNotice(SMS_STRUCT notice)
{
    // The insert answers with a message id, while messageGroupChanged carries a conversation id,
    // hence the second look-up before the signal.
    const int messageId = DataBase::insertSendMessage(notice);
    emit messageGroupChanged(DataBase::getGroupIdByMsgID(messageId));
    return true;
}

bool AbstractImSDK::insertCallrecord(CALLRECORD_STRUCT callinfo)
{
    DataBase::insertCallrecord(callinfo);
    // Emitted for each record, so storing several calls in a row makes the listeners reload as
    // many times.
    emit callrecordListChanged();
    return true;
}

bool AbstractImSDK::delFriend(CONTACT_STRUCT contactinfo)
{
    const bool cleared = DataBase::delFriend(contactinfo);
    // Only a deletion the store confirms makes the contact pages reload; the caller gets the same
    // answer.
    if (cleared)
        emit contactListChanged();
    return cleared;
}

bool AbstractImSDK::updateCallrecordConnectedStatu(const QString &uuid, unsigned char state, std::function<void()> done)
{
    const bool result = DataBase::updateCallrecordConnectedStatu(uuid, state);
    // The callback is optional, and calling an empty std::function would throw. It is queued
    // behind the write and runs whatever the result was, so it must not take its being called as
    // proof of success.
    if (done)
        DataBase::delayRefresh(done);
    return result;
}

// Works in three steps: queue the writes for this kind of event, queue the signals behind them,
// then wait until the writes are stored. Swapping the first two would let pages reload the old
// rows.
bool AbstractImSDK::addFriendAboutMessageRecieved(int type, const KVR_STRING &from, const KVR_STRING &to,
                                                  const KVR_STRING &body)
{
    qDebug() << "addFriendAboutMessageRecieved type:" << type << "from:" << from;
    switch (type) {
    case 2: {
        // The sender's id serves as the account too, and the name stays empty. Accepted 0, status
        // 0 and unread 1 together mark a received request that is unanswered and not yet looked
        // at.
        FRIEND_STRUCT request;
        request.id = from;
        request.account = from;
        request.accepted = 0;
        request.status = 0;
        request.unread = 1;
        request.body = body;
        request.presence_status = 0;
        request.online_count = 0;
        request.presence_json = QStringLiteral("{}");
        // A request from an account already listed renews that row: its text, unread again.
        if (!DataBase::insertFriend(request)) {
            DataBase::updateFriendBody(from, body);
            DataBase::setAddFriendMessageReadStatus(from, false, false);
        }
        break;
    }
    // Types 1 and 3 are stored alike, by removing the sender's row; they stay distinct only in the
    // type passed on with the signal.
    case 1:
    case 3:
        DataBase::deleteFriend(from);
        break;
    case 4:
        DataBase::updateFriendAccepted(from, 1);
        break;
    default:
        break;
    }
    // After the writes queued above, on the main thread.
    DataBase::delayRefresh([this, type, from, to, body] {
        // This runs after the method may have moved on, so the texts are captured by value;
        // references to the parameters could dangle.
        switch (type) {
        // Requests and acceptances touch the list of friends and the list of applications, so both
        // are announced. The list signals go first, so directly connected pages have reloaded when
        // addFriendAboutMessage arrives.
        case 2:
        case 4:
            emit friendListChanged();
            emit friendApplyListChanged();
            emit addFriendAboutMessage(type, from, to, body);
            break;
        case 1:
        case 3:
            emit friendListChanged();
            emit addFriendAboutMessage(type, from, to, body);
            break;
        default:
            // A type not handled above, say 7, has changed no row, yet listeners still get one
            // signal, with type 0 and empty texts instead of the event's own.
            emit addFriendAboutMessage(0, QString(), QString(), QString());
            break;
        }
    });
    // The event is let go once its writes are stored, not merely queued.
    DataBase::waitForPostedJobs();
    return true;
}

// ---- contacts ------------------------------------------------------------------------------

bool AbstractImSDK::addContact(CONTACT_STRUCT contactinfo)
{
    // The cache key is the first phone, or the SIP address when there is none: phones "1001" and
    // "1002" are cached under "1001" only.
    const QString number = contactinfo.phones.isEmpty() ? contactinfo.sipuri : contactinfo.phones.first();
    ContactManager::getInstance()->insertContact(number, contactinfo.name, contactinfo.picname, contactinfo.nickName,
                                                 sexText(contactinfo.sex));
    return DataBase::insertContact(contactinfo);
}

void AbstractImSDK::updateSIPContacts(QString phone, QString sipID, QString picname, QString name, QString nickName,
                                      QString sex)
{
    // The cache is updated before the store, so a name or picture asked for right afterwards is
    // already the new one.
    ContactManager::getInstance()->insertContact(phone, name, picname, nickName, sex);
    DataBase::updateInsertSipContact(phone, sipID, picname, name, nickName, sex);
}

void AbstractImSDK::storeLookedUpContacts(const QList<CONTACT_STRUCT> &found)
{
    for (const CONTACT_STRUCT &contact : found) {
        // An answer without a name is skipped, so that it cannot blank the name already held. The
        // SIP address serves as both the phone and the SIP id.
        if (!contact.name.isEmpty())
            updateSIPContacts(contact.sipuri, contact.sipuri, contact.picname, contact.name, contact.nickName,
                              sexText(contact.sex));
    }
}

// Blocks on the server request. The result is true even when the server knows none of the numbers,
// so it does not tell whether anything was refreshed.
bool AbstractImSDK::UpdateContact(QString nickName, QString name, QString phones, QString sip, QString id)
{
    // Only the server's answer for the numbers refreshes the stored contact.
    Q_UNUSED(nickName)
    Q_UNUSED(name)
    Q_UNUSED(sip)
    Q_UNUSED(id)
    CONTACT_STRUCT record;
    SingleContactUpdater lookup;
    for (const CONTACT_STRUCT &contact : lookup.getContact(phones)) {
        if (contact.name.isEmpty())
            continue;
        updateSIPContacts(contact.sipuri, contact.sipuri, contact.picname, contact.name, contact.nickName,
                          sexText(contact.sex));
        // The record is reused, but each field set here is overwritten for every contact. The rest
        // keep their defaults; from_friend and to_friend stay at 2, "not known", which preserves
        // the stored friendship. Picture and sex have gone through updateSIPContacts just above.
        record.id = contact.id;
        record.nickName = contact.nickName;
        record.name = contact.name;
        record.phones = contact.phones;
        record.sipuri = contact.sipuri;
        DataBase::updateContact(record);
    }
    return true;
}

bool AbstractImSDK::contactsStartUpdate(bool force)
{
    // One connection however often the number is set: each address-book read is imported once. The
    // product is the process's one, never replaced.
    OSProduct *product = OSFactory::get_OS_Instance();
    if (product != m_osProduct) {
        m_osProduct = product;
        // Queued, so the import runs from this object's event loop and not inside the code that
        // read the address book.
        connectPosted(m_osProduct, &OSProduct::getContactsSignal, this, &AbstractImSDK::getLocalContacts,
                      Qt::QueuedConnection);
    }
    // Started only after the signal is connected; a read that finished earlier would have its
    // contacts lost.
    OSFactory::startUpdateLocalContact(force);
    return true;
}

void AbstractImSDK::getLocalContacts(QList<CONTACT_STRUCT> localContacts)
{
    qDebug() << "add local contacts getLocalContacts(QList<CONTACT_STRUCT> localContacts";
    for (const CONTACT_STRUCT &contact : qAsConst(localContacts)) {
        // The first phone is the cache key below, and first() must not be called on an empty list.
        if (contact.phones.isEmpty())
            continue;
        DataBase::insertContact(contact);
        ContactManager::getInstance()->insertContact(contact.phones.first(), contact.name, contact.picname,
                                                     contact.nickName, sexText(contact.sex));
        // Keeps the program responsive during a long import. Other slots can therefore run between
        // two contacts, even a second import; the list is this call's own copy, so the loop itself
        // is not disturbed.
        QCoreApplication::processEvents();
    }
    emit contactListChanged();
    // The look-up covers all stored contacts, not just those imported now. The numbers must be set
    // before the pass is started, because a pass takes them when it begins.
    contactUpdater()->setUserPhones(DataBase::getAllContacts());
    startContactPass();
    qDebug() << "add local contacts end!";
}

void AbstractImSDK::updateContacts(const QMap<QString, QString> &phones)
{
    contactUpdater()->setUserPhones(phones);
    // When a pass is already queued this adds none: the waiting one picks up the numbers just set.
    startContactPass();
}

// ---- rooms -----------------------------------------------------------------------------------

bool AbstractImSDK::imRoomMembersRefresh(QString room, QString member, QString memberName, bool active, int memberType,
                                         DataBase *, bool announce)
{
    const bool added = DataBase::imRoomMembersRefresh(room, member, memberName, active, memberType);
    // Members already stored, and rooms refreshed without announcement, skip the server request,
    // which would otherwise block once per member.
    if (announce && added) {
        SingleContactUpdater lookup;
        storeLookedUpContacts(lookup.getContact(Utils::filterSipAddr(member)));
        // Emitted after the looked-up contact is stored, so that a listener can already show the
        // new member's name and picture.
        emit imRoomNewMemberJoined(room);
    }
    return added;
}

void AbstractImSDK::imServiceRefreshEnd(int state, QString url, QString memberId)
{
    Q_UNUSED(state)
    Q_UNUSED(url)
    Q_UNUSED(memberId)
    qDebug() << "AbstractImSDK::imServiceRefreshEnd";
    // The refresh concerns the whole room list and no single conversation, hence -1 in place of an
    // id.
    emit messageGroupChanged(-1);
    emit groupListChanged();
}

// ---- avatars ---------------------------------------------------------------------------------

void AbstractImSDK::createGroupHead(QString full_url, QStringList memberList)
{
    createGroupHeads({{full_url, memberList}});
}

// First gathers the members to draw from all rooms, then fetches their pictures in one look-up,
// then composes room by room, and finally stores all paths together. The rooms must be walked in
// the same order both times, since the pictures are matched by position.
void AbstractImSDK::createGroupHeads(const QVector<QPair<QString, QStringList>> &rooms)
{
    QVector<QStringList> drawn;
    QStringList others;
    for (const auto &room : rooms) {
        // A room of 12 members contributes 9, a room of 4 all of them. Even an empty room adds an
        // entry, so drawn and rooms share their indexes.
        drawn << room.second.mid(0, kAvatarMembers);
        for (const QString &member : drawn.last())
            if (!isOwnNumber(member))
                others << member;
    }
    ContactManager *contacts = ContactManager::getInstance();
    // One look-up for the members whose pictures are not at hand, not one each.
    const QStringList otherHeads = contacts->getHeadImagesById(others);
    QVector<QPair<QString, QString>> paths;
    // Position in otherHeads, running on across rooms and relying on one answer per requested id,
    // in order. With rooms {own, 11, 12} and {11, own}, others is 11, 12, 11: the first room takes
    // entries 0 and 1, the second entry 2.
    int next = 0;
    for (int i = 0; i < rooms.size(); ++i) {
        const QString &fullUrl = rooms.at(i).first;
        QStringList heads;
        QStringList names;
        for (const QString &member : drawn.at(i)) {
            // Advances only for members that were put into others, so this test must stay the same
            // as the one in the gathering loop; otherwise later members would get each other's
            // pictures.
            heads << (isOwnNumber(member) ? ownHeadImage() : otherHeads.at(next++));
            const QString name = contacts->getNameById(member);
            // A member without a known name is labelled with the id, which keeps names and heads
            // equally long.
            names << (name.isEmpty() ? member : name);
        }
        BuildImage composer;
        // Members beyond the ones drawn, or a list refreshed unchanged, leave the picture as it is.
        const QString kept = composer.currentImage(fullUrl, heads, names);
        // The kept path is still handed to the store, so a room row that lacks its path gets it
        // without a new drawing.
        if (!kept.isEmpty()) {
            paths.append({fullUrl, kept});
            continue;
        }
        // Drawn over the old picture, which a page may be showing: it is replaced whole, never
        // removed first.
        composer.setName(fullUrl);
        const QString drawnPath = composer.buildImage(heads, names);
        // When composing yields no path the room is left out, and the path stored for it earlier
        // is not overwritten with an empty one.
        if (!drawnPath.isEmpty())
            paths.append({fullUrl, drawnPath});
    }
    DataBase::setGroupPicPaths(paths);
}

void AbstractImSDK::updateConferenceHeadImage(int conferenceId, QString members)
{
    // Goes through the signal instead of calling the slot, so a caller on another thread returns
    // at once, before the picture is drawn.
    emit createConferenceHeadImageSignal(conferenceId, members);
}

void AbstractImSDK::createConferenceHeadImageSlot(int conference_id, QString members)
{
    qDebug() << "createConferenceHeadImageSlot" << conference_id << members;
    const QString name = QString::number(conference_id);
    BuildImage composer;
    // The old picture stays until the new one replaces it whole: the meeting list may be showing it.
    composer.setConferenceName(name);
    QStringList heads;
    QStringList names;
    // Empty parts are kept and count towards the nine: "101,,102" gives three places, the middle
    // one with an empty number, and an empty text still gives one.
    for (const QString &member : members.split(QLatin1Char(','), Qt::KeepEmptyParts).mid(0, kAvatarMembers)) {
        // The store answers with UTF-8 bytes, which are decoded here to the path text the composer
        // takes.
        heads << (isOwnNumber(member) ? ownHeadImage() : QString::fromUtf8(getHeadByphoneNum(member)));
        // Unlike the group avatars, names come straight from the store and not from the contact
        // cache; the number stands in when none is stored.
        const QString stored = DataBase::getName(member, false);
        names << (stored.isEmpty() ? member : stored);
    }
    composer.buildConferenceImage(heads, names);
}

QByteArray AbstractImSDK::cutImage(const int &x, const int &y, const int &width, const int &height, const QString &file,
                                   const int &screenWidth, const int &screenHeight, bool isTemp)
{
    // Each cut uses a composer of its own, so nothing carries over from one call to the next.
    return BuildImage().cutImage(x, y, width, height, file, screenWidth, screenHeight, isTemp);
}

// ---- the user's database -------------------------------------------------------------------

void AbstractImSDK::initUserDB()
{
    // The user's database file has to be in place before the queue that works on it is set up, so
    // the order of these two calls matters.
    DataBase::prepareUserStore();
    DatabaseQueue2::instance(true);
}

QVector<QSqlRecord> AbstractImSDK::execQuery(DataBase &, QString sql)
{
    // The DataBase argument is not used; the statement runs through the static store operation.
    if (sql.isEmpty())
        return {};
    return DataBase::execQuery(sql);
}
