/*
 * Keeps the latest sensor reading in members, which updateSensor refreshes on each readingChanged,
 * so that getCurrentHeading can answer from them without waiting for the sensor.
 */
#include "compass.h"

#include <QCompass>

namespace {
[[maybe_unused]] Compass *const s_compass = Compass::instance();
} // namespace

Compass *Compass::instance()
{
    static Compass *plugin = new Compass;
    return plugin;
}

Compass::Compass()
    : CPlugin(QStringLiteral("com.cordova.Compass"))
{
}

void Compass::init()
{
    // Every page load starts from zero again, until the next reading arrives.
    m_azimuth = 0;
    m_calibrationLevel = 0;
    // One sensor, however often pages load.
    if (m_sensor)
        return;
    m_sensor = new QCompass(this);
    m_sensor->connectToBackend();
    m_sensor->start();
    connect(m_sensor, &QCompass::readingChanged, this, &Compass::updateSensor);
}

void Compass::updateSensor()
{
    if (const QCompassReading *reading = m_sensor ? m_sensor->reading() : nullptr) {
        m_azimuth = reading->azimuth();
        m_calibrationLevel = reading->calibrationLevel();
        m_timestamp = reading->timestamp();
    }
}

void Compass::getCurrentHeading(int scId, int ecId, QVariantMap)
{
    m_successIds.append(scId);
    m_errorIds.append(ecId);
    const QString azimuth = QString::number(m_azimuth, 'g', 6);
    // The answer is a script expression with the azimuth given twice: 90.5 at level 1 gives
    // CompassHeading.cast( 90.5, 90.5,1,  0  ).
    const QString heading = QStringLiteral("CompassHeading.cast( ") + azimuth + QStringLiteral(", ") + azimuth
        + QLatin1Char(',') + QString::number(m_calibrationLevel, 'g', 6) + QStringLiteral(", ")
        + QStringLiteral(" 0 ") + QStringLiteral(" )");
    // The ids are copied and the lists emptied before the first callback, so a request made during
    // a callback cannot disturb this loop.
    const QList<int> ids = m_successIds;
    m_successIds.clear();
    m_errorIds.clear();
    for (int id : ids)
        callback(id, heading);
}
