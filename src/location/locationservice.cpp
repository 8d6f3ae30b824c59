#include "locationservice.h"

#include "common/workerthread.h"
#include "location/korvanelocation.h"
#include "message/instancemessage.h"
#include "softphonemanager/softphonemanager.h"

#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>

LocationService::LocationService(QObject *parent)
    : QObject(parent)
    , m_location(KorvaneLocation::instance())
{
    connect(m_location, &KorvaneLocation::dataChanged, this, &LocationService::dataChanged);
    connect(m_location, &KorvaneLocation::positionChanged, this, &LocationService::positionChanged);
    if (InstanceMessage *facade = InstanceMessage::getInstance())
        connect(facade, &InstanceMessage::requstLocationSig, this, &LocationService::requstLocationSlot);
    else
        qWarning() << "LocationService: made before the messaging facade, IM sign-ins not followed";
}

LocationService::~LocationService()
{
    std::unique_ptr<WorkerThread> starter;
    {
        QMutexLocker lock(&m_starterMutex);
        starter = std::move(m_starter);
    }
    // A start it runs waits for this (main) thread.
    if (starter)
        starter->stopServingEvents();
}

bool LocationService::start()
{
    const bool started = m_location->start();
    qDebug() << "LocationService start:" << started;
    return started;
}

void LocationService::asyncStart()
{
    QMutexLocker lock(&m_starterMutex);
    if (!m_starter)
        m_starter = std::make_unique<WorkerThread>(QStringLiteral("locationStart"));
    m_starter->post([] {
        // The location object never goes, so the call may outlive this service.
        KorvaneLocation *location = KorvaneLocation::instance();
        bool started = false;
        QMetaObject::invokeMethod(
            location, [location, &started] { started = location->start(); }, Qt::BlockingQueuedConnection);
        qDebug() << "LocationService start:" << started;
    });
}

void LocationService::dataChanged()
{
    m_address = m_location->getAddress();
    m_longitude = m_location->getLongitude();
    m_latitude = m_location->getLatitude();
    SoftPhoneManager *config = SoftPhoneManager::instance();
    config->setPosition_addr(m_address);
    config->setLongitude(m_longitude);
    config->setLatitude(m_latitude);
}

void LocationService::positionChanged(QString lat, QString longt)
{
    InstanceMessage *facade = InstanceMessage::getInstance();
    if (!facade) {
        qWarning() << "LocationService: no messaging facade, position not sent";
        return;
    }
    facade->sendLocation(SoftPhoneManager::instance()->getPhone(), lat, longt);
}

void LocationService::requstLocationSlot()
{
    qDebug() << "requstLocationSlot";
}
