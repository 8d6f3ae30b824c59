#pragma once

#include <QObject>
#include <QString>

class KorvaneLocation;

// The QML side of the location service ("LocationService"): starts the process-wide
// KorvaneLocation, sends each new position as a location message to the user's own IM address,
// and copies each new address with its coordinates into the configuration, where the local web
// API's "/obtainGPS" reads them. The main page makes one, after the messaging facade.
class LocationService : public QObject
{
    Q_OBJECT
    // Copies taken at each new address, empty until the first; pages read them when they need them.
    Q_PROPERTY(QString latitude READ latitude)
    Q_PROPERTY(QString longitude READ longitude)
    Q_PROPERTY(QString address READ address)

public:
    explicit LocationService(QObject *parent = nullptr);
    ~LocationService() override;

    QString latitude() const { return m_latitude; }
    QString longitude() const { return m_longitude; }
    QString address() const { return m_address; }

    Q_INVOKABLE bool start();
    // Returns at once: the start is posted to the main thread, where the position source lives, and
    // logs its result there. Safe from any thread.
    Q_INVOKABLE void asyncStart();

public slots:
    void dataChanged();
    void positionChanged(QString lat, QString longt);

private slots:
    void requstLocationSlot();

private:
    KorvaneLocation *m_location = nullptr;
    QString m_latitude;
    QString m_longitude;
    QString m_address;
};
