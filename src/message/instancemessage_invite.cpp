#include "message/instancemessage.h"

#include "common/jobpool.h"

#include <QDebug>

// An invitation may go to hundreds of numbers, and each room's membership test waits for the
// database on the main thread: the sends run as one job of the facade's pool, which the page
// never waits for.
void InstanceMessage::sendInviteMessageTo(QString text, QStringList phoneList, QStringList groupList)
{
    qDebug() << "sendInviteMessageTo numbers" << phoneList.size() << "rooms" << groupList.size();
    jobs->post([this, text, phoneList, groupList] {
        for (const QString &number : phoneList) {
            // At quit the rest of a long invitation is dropped, as a queued one is.
            if (jobs->isStopping())
                return;
            sendTextMessageTo(number, text, TEXT, QString(), false, 5);
        }
        for (const QString &room : groupList) {
            if (jobs->isStopping())
                return;
            // A room the user has left is skipped.
            sendTextMessageTo(room, text, TEXT, QString(), true, 5);
        }
        reloadGroupList();
    });
}
