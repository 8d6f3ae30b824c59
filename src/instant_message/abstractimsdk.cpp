#include "instant_message/abstractimsdk.h"

#include "common/jobpool.h"
#include "common/threadcallback.h"
#include "common/workerthread.h"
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

    // One pass of the batch look-up per batch of numbers the bookkeeping finds due.
    m_contactUpdater = new ContactUpdater();
    m_contactUpdaterWorker = std::make_unique<WorkerThread>(QStringLiteral("contactUpdaterThread"));
    m_contactUpdaterWorker->adopt(m_contactUpdater);
    m_sendLogs = std::make_unique<JobPool>(QStringLiteral("imSendLog"), 4);

    m_httpTask = new HttpTask();
    m_backgroundThread = PhoneQApplication::moveToBackgroudThread(m_httpTask);
    connect(m_httpTask, &HttpTask::updateMessageProgressSignal, this, &AbstractImSDK::updateMessageProgress);
    connectBookkeeping();
}

// The interface lives as long as the process; its helpers go with it.
AbstractImSDK::~AbstractImSDK()
{
    stopWorkers();
}

void AbstractImSDK::stopWorkers()
{
    m_sendLogs->stop();
    // A pass waits for the main thread only through queued signals, but its requests may take a
    // while: the main thread goes on serving events.
    m_contactUpdaterWorker->stopServingEvents();
}

QThread *AbstractImSDK::contactUpdaterThread() const
{
    return m_contactUpdaterWorker->thread();
}

void AbstractImSDK::startContactPass()
{
    if (m_contactPassQueued.exchange(true))
        return;
    ++m_contactPasses;
    const bool posted = m_contactUpdaterWorker->post([this] {
        m_contactPassQueued = false;
        m_contactUpdater->run();
        --m_contactPasses;
    });
    if (!posted) {
        m_contactPassQueued = false;
        --m_contactPasses;
    }
}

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
