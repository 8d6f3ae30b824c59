#pragma once

#include <QGeoCoordinate>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// Follows the machine's position: every new fix is announced as positionChanged and turned into a
// street address by the reverse-geocoding service named in the installation settings
// ("GEOCODER_URL", key "GEOCODER_KEY"); dataChanged tells that the address text changed.
//
// One per process, made on the main thread by the first LocationService and never deleted; it
// and its source and requests live on the main thread.
class KorvaneLocation : public QObject
{
    Q_OBJECT
public:
    using SourceFactory = std::function<QGeoPositionInfoSource *(QObject *parent)>;

    static KorvaneLocation *instance();

    // Test seam, before the source is first needed: where the position source comes from instead of the
    // platform's default (a headless machine has none).
    static void setSourceFactory(SourceFactory factory);

    // Whether a source exists; it is asked to start (or stop) its updates.
    bool start();
    bool stop();

    // The last accepted fix, 6 decimals; the last address the service gave.
    QString getLatitude() const;
    QString getLongitude() const;
    QString getAddress() const;
    // The fix that address was looked up for: a later fix may already have arrived while the
    // geocoder answered, and an address is only ever stored with its own position.
    QString getAddressLatitude() const;
    QString getAddressLongitude() const;

    // The update interval the source was given (0: its own default).
    int updateInterval() const;

    static QString coordinateText(double value);

signals:
    void positionChanged(QString lat, QString longt);
    void dataChanged();

private slots:
    void positionUpdated(QGeoPositionInfo gpsPos);
    void positionError(QGeoPositionInfoSource::Error e);
    void handleGeoNetworkData(QNetworkReply *networkReply, const QGeoCoordinate &asked);
    void queryCity();

private:
    KorvaneLocation();
    ~KorvaneLocation() override = default;

    // The position source, made on the first call; false when the platform offers none.
    bool ensureSource() const;

    struct Private
    {
        bool sourceAsked = false;
        QGeoPositionInfoSource *source = nullptr;
        QGeoCoordinate lastCoordinate;
        QString address;
        QGeoCoordinate addressCoordinate;
        QJsonObject lastReply;
        QNetworkAccessManager *network = nullptr;
    };
    std::unique_ptr<Private> d;
};
