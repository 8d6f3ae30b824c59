// The badges (unread messages, missed calls), marking a conversation read, and the pages'
// questions about single conversations.

#include "message/instancemessage.h"

#include "common/jobpool.h"
#include "database/DataBase.h"
#include "instant_message/abstractimsdk.h"
#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"
#include "phoneqapplication.h"

#include <QDebug>
#include <QPointer>

void InstanceMessage::setUnreadCount(int)
{
    qDebug() << "InstanceMessage::setUnreadCount current:" << unreadCount;
    const int count = imSdk->getUnreadCount();
    if (count == unreadCount)
        return;
    unreadCount = count;
    OSFactory::get_OS_Instance()->changeNotifyCount(count);
    emit unreadCountChanged();
}

void InstanceMessage::setUnreadCallCount(int)
{
    unreadCallCount = imSdk->getUnreadCallCount();
    emit unreadCallCountChanged();
}

int InstanceMessage::getUnreadCountByGroup(int groupId)
{
    return DataBase::getUnreadCount(groupId);
}

int InstanceMessage::getUnreadCountByAddress(QString addr, bool isSuperHig)
{
    const int groupId = getGroupidByaddress(addr, isSuperHig);
    int count = 0;
    imSdk->selectUnreadsms(groupId, count, isSuperHig);
    return count;
}

int InstanceMessage::getGroupidByaddress(QString addr, bool isSuperHig)
{
    if (addr.isEmpty())
        return -1;
    return imSdk->getGroupidByaddress(addr, isSuperHig);
}

int InstanceMessage::getGroupidInModel(int index)
{
    return gourpList ? gourpList->get(index, QStringLiteral("groupid")).toInt() : 0;
}

QString InstanceMessage::getSms_addressInModel(int index)
{
    return gourpList ? gourpList->get(index, QStringLiteral("sms_address")).toString() : QString();
}

int InstanceMessage::getGroupidWithName(QString index)
{
    qDebug() << "temp000: groupName:" << index;
    const int rows = gourpList ? gourpList->rowCount() : 0;
    for (int row = 0; row < rows; ++row) {
        if (gourpList->get(row, QStringLiteral("id")).toString() != index)
            continue;
        const QVariant groupId = gourpList->get(row, QStringLiteral("groupid"));
        if (groupId.isNull() || groupId.toInt() == -1)
            break;
        qDebug() << "id - groupid" << index << " - " << groupId.toInt();
        return groupId.toInt();
    }
    qDebug() << "temp.isEmpty()";
    return -1;
}

int InstanceMessage::getIndexBycontact(QString serchValue, int sip)
{
    const ushort code = serchValue.isEmpty() ? 0 : serchValue.at(0).unicode();
    const char letter = code < 256 ? char(code) : char(0);
    return imSdk->getIndexIncontact(letter, sip);
}

bool InstanceMessage::getTopchatorStatus(int model, int groupid)
{
    return imSdk->getTopchatorStatus(model, groupid);
}

bool InstanceMessage::getTopchatorStatusbynumber(int model, QString number)
{
    return imSdk->getTopchatorStatusbynumber(model, number);
}

bool InstanceMessage::setTopchatorSmsNoteStatus(int mode, int groupid, int SetValue)
{
    if (groupid == -1)
        return false;
    const bool done = imSdk->setTopchatorSmsNoteStatus(mode, groupid, SetValue);
    if (done) {
        qDebug() << "setTopchatorSmsNoteStatus";
        // A muted conversation no longer counts towards the badge, at once.
        messageGroupChangedSlot(groupid);
        refreshPendingConversations();
    }
    return done;
}

bool InstanceMessage::updateUnreadsms(int groupid)
{
    AbstractImSDK *im = imSdk;
    QPointer<InstanceMessage> self(this);
    jobs->post([im, self, groupid] {
        // Listed and marked in one step: an open chat runs a pass for each message it shows, and
        // two passes on the pool must not both send the receipt of one message.
        QMap<QString, int> unread;
        PhoneQApplication::runInMainThreadAndWait([&] {
            unread = im->getUnreadSms(groupid);
            // The store announces the conversation as changed, which refreshes its row and the badge.
            if (!unread.isEmpty())
                im->updateUnreadsms(groupid);
        });
        qDebug() << "Groupid:" << groupid << "UnreadSms:" << unread;
        if (unread.isEmpty())
            return;
        // One receipt for all of them, in uuid order.
        im->modifyMessageStatus(QStringList(unread.keys()).join(QLatin1Char(',')), MSG_READED);
        const QList<int> messageIds = unread.values();
        PhoneQApplication::postToMainThread([self, messageIds] {
            if (!self || !self->messageList)
                return;
            for (int id : messageIds)
                self->messageList->dbRowChanged(QStringLiteral("message_id"), id);
        });
    });
    return true;
}

QString InstanceMessage::getGroupNameOfID(QString id)
{
    if (id == getNoticeNumber())
        return tr("通知中心");
    const QString name = imSdk->getGroupNameOfID(id);
    if (!name.isEmpty())
        return name;
    // A room that no longer exists stops adding to the badge once its title is asked for; a
    // one-to-one conversation, which has no room row either, keeps its unread messages.
    const int groupId = imSdk->getGroupidByaddress(id, false);
    if (groupId == -1)
        return name;
    const QVector<QSqlRecord> newest = DataBase::execQuery(
        "select sm.grouptalk from sms_group sg join sms_messages sm on sg.newest_message=sm.message_id "
        "where sg.groupid=?",
        {groupId});
    if (!newest.isEmpty() && newest.first().value(0).toInt() == 1) {
        imSdk->updateUnreadsms(groupId);
        setUnreadCount(0);
    }
    return name;
}
