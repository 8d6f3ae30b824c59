// The facade's friend and room operations.

#include "message/instancemessage.h"

#include "database/DataBase.h"
#include "instant_message/abstractimsdk.h"
#include "softphonemanager/softphonemanager.h"

#include <QDebug>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>

#include <memory>

namespace {

// The outcome codes of the engine's sendStatus, one per friend command.
enum FriendStatus { StatusAny = 0, StatusDelete = 1, StatusAdd = 2, StatusAnswer = 4 };

// Counted from the moment the command has returned; when it runs out the wait ends with false.
constexpr int kFriendStatusWaitMs = 3000;

// Accounts of fewer characters are refused by the friend commands.
bool accountsUsable(const QString &from, const QString &to)
{
    return from.size() >= 5 && to.size() >= 5;
}

} // namespace

void InstanceMessage::friendRequestList(QString data)
{
    emit imSdk->friendRequestListSignal(data);
}

// Each wait has its own state, connection and timer, parented to a context object of its own on
// this thread: the status comes queued and is handled inside the wait's loop, and destroying the
// context at the end drops a status still queued for it. Waits started inside another wait's loop
// end in turn: an outer wait whose status came first returns once the inner one has.
bool InstanceMessage::waitForFriendStatus(int type, const std::function<void()> &command)
{
    // The first call of end decides the result; a later status or timeout is ignored.
    struct Wait
    {
        QEventLoop loop;
        bool result = false;
        bool ended = false;
        void end(bool ok)
        {
            if (ended)
                return;
            ended = true;
            result = ok;
            loop.quit();
        }
    };
    // Shared with both handlers, so the state lives as long as either connection still holds it.
    auto wait = std::make_shared<Wait>();
    auto context = std::make_unique<QObject>();
    auto *timer = new QTimer(context.get());
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, context.get(), [wait] { wait->end(false); });
    const QMetaObject::Connection status
        = connect(imSdk, &AbstractImSDK::sendStatus, context.get(), [wait, type](int statusType, bool isSucc) {
              // A wait for StatusAdd ends on code 2 or on 0, which fits every wait, and ignores 1
              // and 4.
              if (statusType == type || statusType == StatusAny)
                  wait->end(isSucc);
          });
    // Runs after the connection is made, so a status caused by the command cannot come too early
    // to be noticed.
    command();
    timer->start(kFriendStatusWaitMs);
    // The status may already have been handled while the command ran. A quit before exec has no
    // effect, and end ignores further calls, so entering the loop then would never return.
    if (!wait->ended)
        wait->loop.exec();
    disconnect(status);
    context.reset();
    return wait->result;
}

// Blocks the caller until the status or the timeout, yet events keep being handled meanwhile, so
// other slots can run before it returns. False covers a refused account, a reported failure and a
// timeout alike. The lambda may capture by reference because the command is run before
// waitForFriendStatus returns.
bool InstanceMessage::addFriend(QString from, QString to, QString body)
{
    if (!accountsUsable(from, to))
        return false;
    return waitForFriendStatus(StatusAdd, [&] { emit imSdk->addFriendSignal(from, to, body); });
}

bool InstanceMessage::deleteFriend(QString from, QString to)
{
    if (!accountsUsable(from, to))
        return false;
    return waitForFriendStatus(StatusDelete, [&] { emit imSdk->deleteFriendSignal(from, to); });
}

bool InstanceMessage::agreeFriend(QString from, QString to, QString body, bool agree)
{
    if (!accountsUsable(from, to))
        return false;
    return waitForFriendStatus(StatusAnswer, [&] { emit imSdk->agreeFriendSignal(from, to, body, agree); });
}

// Doesn't wait for a status: true means that the request was emitted, not that it was carried out.
bool InstanceMessage::setFriendPropotie(QString from, QString to, QString body)
{
    if (!accountsUsable(from, to))
        return false;
    emit imSdk->setFriendPropotieSignal(from, to, body);
    return true;
}

bool InstanceMessage::isFriend(QString id)
{
    return imSdk->isFrined(id);
}

bool InstanceMessage::findApplyList(QString id)
{
    return imSdk->findApplyList(id);
}

int InstanceMessage::findUnreadAddFriendMessageCount()
{
    return imSdk->findUnreadAddFriendMessageCount();
}

void InstanceMessage::setAddFriendMessageReadStatus(QString frindId, bool isRead, bool setAll)
{
    // The flag is inverted on its way out: isRead true sends {"unread":0}, false sends
    // {"unread":1}.
    const QString body = QStringLiteral("{\"unread\":") + (isRead ? QLatin1Char('0') : QLatin1Char('1'))
        + QLatin1Char('}');
    const QString own = SoftPhoneManager::instance()->getPhone();
    if (!setAll) {
        setFriendPropotie(own, frindId, body);
        imSdk->setAddFriendMessageReadStatus(frindId, isRead, false);
        return;
    }
    const QStringList friends = imSdk->getFriendList();
    if (friends.isEmpty())
        return;
    // One request per friend; ids under five characters are passed over by setFriendPropotie. The
    // single call after the loop then sets the status for all.
    for (const QString &id : friends)
        setFriendPropotie(own, id, body);
    imSdk->setAddFriendMessageReadStatus(frindId, isRead, true);
}

void InstanceMessage::deleteInviteRequest(int id)
{
    imSdk->deleteInviteRequest(id);
}

void InstanceMessage::createMucRoom(QString roomuuid, QString roomName, QStringList invites, int type)
{
    const QString own = SoftPhoneManager::instance()->getPhone();
    // The own number belongs to the room's members, and is added only if missing to avoid a
    // duplicate. With own "300", the invites "100" and "200" go out as "100,200,300".
    if (!invites.contains(own))
        invites.append(own);
    emit imSdk->createMucRoomSignal(roomuuid, roomName, invites.join(QLatin1Char(',')), ROOM_TYPE(type));
}

// Makes a fresh uuid for each call, so two rooms of the same name remain distinct.
void InstanceMessage::createMucRoom(QString roomName, QStringList invites, int type)
{
    createMucRoom(QUuid::createUuid().toString(QUuid::WithoutBraces), roomName, invites, type);
}

void InstanceMessage::createMucRoom(QStringList invites, int type)
{
    // The argument types select the overload that creates the uuid; the empty string is the room
    // name.
    createMucRoom(QString(), invites, type);
}

// As with inviteToRoom and kickFromRoom, true only says that the signal was emitted; the engine's
// outcome is not awaited.
bool InstanceMessage::destoryRoom(QString roomName)
{
    emit imSdk->destoryRoomSignal(roomName);
    return true;
}

bool InstanceMessage::inviteToRoom(QString roomName, QString invites)
{
    // Here the invites are already one string and pass unchanged, unlike the list createMucRoom
    // joins.
    emit imSdk->inviteToRoomSignal(roomName, invites);
    return true;
}

bool InstanceMessage::kickFromRoom(QString roomName, QString memberID)
{
    qDebug() << "[kickFromRoomFun] roomName" << roomName << "memberID" << memberID;
    emit imSdk->kickFromRoomSignal(roomName, memberID);
    return true;
}

void InstanceMessage::setRoomHumanName(QString roomName, QString newName)
{
    emit imSdk->setRoomHumanNameSignal(roomName, newName);
}

void InstanceMessage::modifyRoomType(QString jid, ROOM_TYPE type)
{
    emit imSdk->modifyRoomTypeSignal(jid, type);
}

int InstanceMessage::getGroupType(QString id)
{
    return imSdk->getGroupType(id);
}

void InstanceMessage::updateGroupNmae(QString url_id, QString newgroupname)
{
    // Written before the list is told, so that a row read again on the notice has the new name.
    DataBase::updateGroupname(url_id, newgroupname);
    const int groupId = DataBase::getGroupidByaddress(url_id, false);
    // An id of -1 means no group was found for the address; the list may also not exist yet. In
    // both cases the database change stands alone.
    if (groupId != -1 && gourpList)
        gourpList->dbRowChanged(QStringLiteral("groupid"), groupId);
}
