#pragma once

#include "cplugin.h"

#include <QList>
#include <QVariantMap>

class QCompass;

// "com.cordova.Compass": the heading of the compass sensor, answered at once with the values of
// that moment (zeros without a sensor). Not enabled by the plug-in list. Made during static
// initialisation; the sensor is made by the first init(). Main thread only.
class Compass : public CPlugin
{
    Q_OBJECT
public:
    static Compass *instance();

    void init() override;

public slots:
    void getCurrentHeading(int scId, int ecId, QVariantMap p_options);

protected slots:
    void updateSensor();

private:
    Compass();

    QCompass *m_sensor = nullptr;
    QList<int> m_successIds;
    QList<int> m_errorIds;
    double m_azimuth = 0;
    double m_calibrationLevel = 0;
    quint64 m_timestamp = 0;
};
