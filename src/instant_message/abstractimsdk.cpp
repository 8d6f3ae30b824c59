#include "instant_message/abstractimsdk.h"

#include "common/threadcallback.h"
#include "database/SqlQueryModel.h" // declares QSqlQuery as a meta-type
#include "contact/contactupdater.h"
#include "message/expressionmanager.h"
#include "phoneqapplication.h"
#include "tv/httptask.h"

#include <QSqlQuery>
#include <QThread>

AbstractImSDK::AbstractImSDK(QObject *parent)
    : ServerStatus(QStringLiteral("ImServer"), parent)
{
    qRegisterMetaType<CONTACT_STRUCT>("CONTACT_STRUCT");
    qRegisterMetaType<QList<CONTACT_STRUCT>>("QList<CONTACT_STRUCT>");
    qRegisterMetaType<ROOM_TYPE>("ROOM_TYPE");
    qRegisterMetaType<QSqlQuery>("QSqlQuery");
    // The other types that the request signals carry to the engine's thread, queued.
    qRegisterMetaType<SMS_STRUCT>("SMS_STRUCT");
    qRegisterMetaType<MSG_STATUS>("MESSAGE_STATUS");
    qRegisterMetaType<MSG_STATUS>("MSG_STATUS");
    qRegisterMetaType<ThreadCallBack *>("ThreadCallBack*");
    qRegisterMetaType<QList<int>>("QList<int>");

    // One pass of the batch look-up per start of its thread; the bookkeeping starts it when a batch
    // of numbers is due.
    m_contactUpdater = new ContactUpdater();
    m_contactUpdaterThread = new QThread();
    m_contactUpdaterThread->setObjectName(QStringLiteral("contactUpdaterThread"));
    m_contactUpdater->moveToThread(m_contactUpdaterThread);
    connect(m_contactUpdaterThread, &QThread::started, m_contactUpdater, &ContactUpdater::run, Qt::QueuedConnection);

    m_httpTask = new HttpTask();
    m_backgroundThread = PhoneQApplication::moveToBackgroudThread(m_httpTask);
    connectBookkeeping();
}

// The interface lives as long as the process; its helpers go with it.
AbstractImSDK::~AbstractImSDK() = default;

void AbstractImSDK::sendLocation(QString, const QString &, const QString &) { }

bool AbstractImSDK::modifyMessageStatus(const QString &, MSG_STATUS)
{
    return true;
}

void AbstractImSDK::createMucRoom(const QString &, const QString &, QString, ROOM_TYPE) { }

bool AbstractImSDK::destoryRoom(const QString &)
{
    return false;
}

bool AbstractImSDK::inviteToRoom(const QString &, const QString &)
{
    return false;
}

bool AbstractImSDK::kickFromRoom(const QString &, const QString &)
{
    return false;
}

void AbstractImSDK::setRoomHumanName(const QString &, const QString &) { }

bool AbstractImSDK::modifyRoomType(KVR_STRING, ROOM_TYPE)
{
    return false;
}

void AbstractImSDK::addContactToBook(const QString &, const QString &) { }

bool AbstractImSDK::remoteDesktopControl(QString, QString)
{
    return false;
}

bool AbstractImSDK::remoteDesktopBeControl(QString, QString)
{
    return false;
}

bool AbstractImSDK::remoteDesktopControlReply(QString, QString)
{
    return false;
}

bool AbstractImSDK::remoteDesktopBeControlReply(QString, QString)
{
    return false;
}

QString AbstractImSDK::getEmotionUrl(QString name)
{
    return ExpressionManager().getEmotionUrl(name);
}

QString AbstractImSDK::getEmotionName(QString url)
{
    return ExpressionManager().getEmotionName(url);
}
