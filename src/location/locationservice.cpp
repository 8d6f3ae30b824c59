/*
 * Links the process-wide KorvaneLocation to messaging and configuration. The constructor connects
 * its signals; after a start, each new fix goes out through InstanceMessage, and each new address
 * is copied here and into SoftPhoneManager.
 */
#include "locationservice.h"

#include "location/korvanelocation.h"
#include "message/instancemessage.h"
#include "softphonemanager/softphonemanager.h"

#include <QDebug>
#include <QMetaObject>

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

LocationService::~LocationService() = default;

bool LocationService::start()
{
    // True means that a position source exists and was asked to start, not that a fix has arrived.
    const bool started = m_location->start();
    qDebug() << "LocationService start:" << started;
    return started;
}

void LocationService::asyncStart()
{
    // The location object never goes, so the call may outlive this service; it runs on the
    // location object's (main) thread, where the position source lives.
    KorvaneLocation *location = KorvaneLocation::instance();
    QMetaObject::invokeMethod(
        location,
        [location] {
            const bool started = location->start();
            qDebug() << "LocationService start:" << started;
        },
        Qt::QueuedConnection);
}

void LocationService::dataChanged()
{
    m_address = m_location->getAddress();
    // The coordinates are those the address was looked up for, not the latest fix, so the three
    // copied values describe the same place.
    m_longitude = m_location->getAddressLongitude();
    m_latitude = m_location->getAddressLatitude();
    SoftPhoneManager *config = SoftPhoneManager::instance();
    config->setPosition_addr(m_address);
    config->setLongitude(m_longitude);
    config->setLatitude(m_latitude);
}

void LocationService::positionChanged(QString lat, QString longt)
{
    // Looked up at each fix, unlike the connection in the constructor, so positions are sent even
    // if the facade appeared after this service.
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
