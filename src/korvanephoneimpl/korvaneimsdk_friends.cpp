// The IM adapter's friend commands and its remote-desktop requests and answers.

#include "korvanephoneimpl/korvaneimsdk.h"

#include "common/logredact.h"
#include "common/postedconnection.h"
#include "database/DataBase.h"

#include <QDebug>

namespace {

// The outcome codes of sendStatus, one per friend command.
enum FriendStatus { StatusDelete = 1, StatusAdd = 2, StatusAnswer = 4, StatusProperties = 5 };

// The row of an account the user has asked to befriend: not yet accepted, request sent.
FRIEND_STRUCT requestedFriend(const QString &account)
{
    FRIEND_STRUCT row;
    row.id = account;
    row.account = account;
    row.accepted = 0;
    row.status = 1;
    row.presence_status = 0;
    row.online_count = 0;
    row.presence_json = QStringLiteral("{}");
    return row;
}

} // namespace

void KorvaneImSDK::connectRoomAndFriendRequests()
{
    // Posted where the arguments are the program's own types: see connectPosted.
    connectPosted(this, &AbstractImSDK::createMucRoomSignal, this, &KorvaneImSDK::createMucRoom,
                  Qt::QueuedConnection);
    connect(this, &AbstractImSDK::destoryRoomSignal, this, &KorvaneImSDK::destoryRoom, Qt::QueuedConnection);
    connect(this, &AbstractImSDK::inviteToRoomSignal, this, &KorvaneImSDK::inviteToRoom, Qt::QueuedConnection);
    connect(this, &AbstractImSDK::kickFromRoomSignal, this, &KorvaneImSDK::kickFromRoom, Qt::QueuedConnection);
    connect(this, &AbstractImSDK::setRoomHumanNameSignal, this, &KorvaneImSDK::setRoomHumanName,
            Qt::QueuedConnection);
    connectPosted(this, &AbstractImSDK::modifyRoomTypeSignal, this, &KorvaneImSDK::modifyRoomType,
                  Qt::QueuedConnection);
    connect(this, &AbstractImSDK::addFriendSignal, this, &KorvaneImSDK::addFriend, Qt::QueuedConnection);
    connect(this, &AbstractImSDK::deleteFriendSignal, this, &KorvaneImSDK::deleteFriend, Qt::QueuedConnection);
    connect(this, &AbstractImSDK::agreeFriendSignal, this, &KorvaneImSDK::agreeFriend, Qt::QueuedConnection);
    connect(this, &AbstractImSDK::setFriendPropotieSignal, this, &KorvaneImSDK::setFriendPropotie,
            Qt::QueuedConnection);
}

// The request's text is the user's own words: only its length goes to the log.
bool KorvaneImSDK::addFriend(QString from, QString to, QString body)
{
    bool sent = false;
    if (!withImLib([&](Message_lib &lib) { sent = lib.addFriend(from, to, body); })) {
        qDebug() << "KorvaneImSDK::addFriend: not signed in";
        return false;
    }
    qDebug() << "KorvaneImSDK::addFriend" << to << "length:" << body.size() << (sent ? "sent" : "failed");
    if (sent) {
        DataBase::insertFriend(requestedFriend(to));
        emit friendListChanged();
    }
    emit sendStatus(StatusAdd, sent);
    return sent;
}

// The answer travels in the body; isAgree only decides whether the table counts the peer a friend.
bool KorvaneImSDK::agreeFriend(QString from, QString to, QString body, bool isAgree)
{
    bool sent = false;
    if (!withImLib([&](Message_lib &lib) { sent = lib.acceptFriend(from, to, body); })) {
        qDebug() << "KorvaneImSDK::agreeFriend: not signed in";
        return false;
    }
    qDebug() << "KorvaneImSDK::agreeFriend" << to << "agree:" << isAgree << (sent ? "sent" : "failed");
    if (sent && isAgree) {
        DataBase::updateFriendAccepted(to, 1);
        emit friendApplyListChanged();
        emit friendListChanged();
    }
    emit sendStatus(StatusAnswer, sent);
    return sent;
}

bool KorvaneImSDK::deleteFriend(QString from, QString to)
{
    bool sent = false;
    if (!withImLib([&](Message_lib &lib) { sent = lib.delFriend(from, to); })) {
        qDebug() << "KorvaneImSDK::deleteFriend: not signed in";
        return false;
    }
    qDebug() << "KorvaneImSDK::deleteFriend" << to << (sent ? "sent" : "failed");
    if (sent) {
        DataBase::deleteFriend(to);
        emit friendListChanged();
    }
    emit sendStatus(StatusDelete, sent);
    return sent;
}

bool KorvaneImSDK::setFriendPropotie(QString from, QString to, QString body)
{
    bool sent = false;
    if (!withImLib([&](Message_lib &lib) { sent = lib.setFriendPropoties(from, to, body); })) {
        qDebug() << "KorvaneImSDK::setFriendPropotie: not signed in";
        return false;
    }
    qDebug() << "KorvaneImSDK::setFriendPropotie" << to << LogRedact::text(body) << (sent ? "sent" : "failed");
    emit sendStatus(StatusProperties, sent);
    return sent;
}

// The remote-desktop slots run on their caller's thread; withImLib keeps a sign-out from freeing
// the library object during the call. Their bodies carry the peer's credentials, masked in the log.
namespace {

using RemoteDesktopSend = bool (Message_lib::*)(QString, QString, QString);

bool sendRemoteDesktop(KorvaneImSDK *adapter, const char *what, RemoteDesktopSend send, const QString &to,
                       const QString &body)
{
    bool sent = false;
    const bool signedIn = adapter->withImLib([&](Message_lib &lib) { sent = (lib.*send)(QString(""), to, body); });
    qDebug() << what << "to:" << to << "body:" << LogRedact::text(body)
             << (!signedIn ? "not signed in" : sent ? "sent" : "failed");
    return sent;
}

} // namespace

bool KorvaneImSDK::remoteDesktopControl(QString to, QString body)
{
    return sendRemoteDesktop(this, "remoteDesktopControl", &Message_lib::remoteDesktopControl, to, body);
}

bool KorvaneImSDK::remoteDesktopBeControl(QString to, QString body)
{
    return sendRemoteDesktop(this, "remoteDesktopBeControl", &Message_lib::remoteDesktopBeControl, to, body);
}

bool KorvaneImSDK::remoteDesktopControlReply(QString to, QString body)
{
    return sendRemoteDesktop(this, "remoteDesktopControlReply", &Message_lib::remoteDesktopControlReply, to, body);
}

bool KorvaneImSDK::remoteDesktopBeControlReply(QString to, QString body)
{
    return sendRemoteDesktop(this, "remoteDesktopBeControlReply", &Message_lib::remoteDesktopBeControlReply, to,
                             body);
}
