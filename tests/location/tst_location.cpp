// The location service on the real road: fixes from an NMEA source (a headless machine has no
// position source of its own) go out as location messages to the user's own IM address, and the
// geocoder's answers become the address that the local web API reads.
#include "ImRoad.h"
#include "LogCapture.h"

#include "customized_version/customizedversion.h"
#include "location/korvanelocation.h"
#include "location/locationservice.h"
#include "message/instancemessage.h"
#include "softphonemanager/softphonemanager.h"

#include <QFile>
#include <QNmeaPositionInfoSource>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <thread>

namespace {

const QString User = QStringLiteral("1001");
const char kKey[] = "7c3e9b14fa820d56e1b7a94c0d2f6385";

struct Fix
{
    double lat;
    double lon;
};

// The fixes the source plays, one a second; the geocoder answers by longitude.
const Fix A {29.563010, 106.551556};
const Fix B {29.563110, 106.551556}; // a step within the same street
const Fix C {29.564010, 106.552556}; // geocoder fails with 500
const Fix D {29.565010, 106.553556}; // geocoder answers no JSON
const Fix E {29.566010, 106.554556}; // geocoder names a member twice
const Fix F {29.567010, 106.555556}; // geocoder never answers
const Fix G {29.568010, 106.556556}; // no geocoder configured at that moment
const Fix H {29.569010, 106.557556}; // geocoder gives an empty address
const QList<Fix> kPlayed {A, A, B, C, D, E, F, G, H};
const QList<Fix> kAccepted {A, B, C, D, E, F, G, H};

QString text(double value)
{
    return QString::number(value, 'f', 6);
}

// "ddmm.mmmmmm" or "dddmm.mmmmmm".
QString nmeaAngle(double degrees, int width)
{
    const int whole = int(degrees);
    const double minutes = (degrees - whole) * 60.0;
    return QStringLiteral("%1%2").arg(whole, width, 10, QLatin1Char('0')).arg(minutes, 9, 'f', 6, QLatin1Char('0'));
}

QByteArray rmc(const Fix &fix, int second)
{
    const QString body = QStringLiteral("GPRMC,1200%1.00,A,%2,N,%3,E,0.0,0.0,151226,,")
                             .arg(second, 2, 10, QLatin1Char('0'))
                             .arg(nmeaAngle(fix.lat, 2), nmeaAngle(fix.lon, 3));
    quint8 sum = 0;
    for (const char c : body.toLatin1())
        sum ^= quint8(c);
    return QStringLiteral("$%1*%2\r\n").arg(body).arg(sum, 2, 16, QLatin1Char('0')).toUpper().toLatin1();
}

void setGeocoder(const QString &url)
{
    QSettings install(CustomizedVersion::installConfigPath(), QSettings::IniFormat);
    if (url.isEmpty())
        install.remove(QStringLiteral("GEOCODER_URL"));
    else
        install.setValue(QStringLiteral("GEOCODER_URL"), url);
}

FakeHttpServer::Reply answerFor(const QString &postStr)
{
    const auto at = [&postStr](const Fix &fix) { return postStr.contains(QStringLiteral("'lon':") + text(fix.lon)); };
    // Answered after the next fix has come, as a slow geocoder's would be: the address is stored
    // with the fix it was looked up for, not with the latest one.
    if (at(A) || at(B))
        return FakeHttpServer::Reply::delayed(
            2500, FakeHttpServer::Reply::json(R"({"status":"0","result":{"formatted_address":"嘉陵江路 1 号"}})"));
    if (at(C))
        return FakeHttpServer::Reply::withStatus(500, R"({"result":{"formatted_address":"wrong"}})");
    if (at(D))
        return FakeHttpServer::Reply::withStatus(200, "<html>busy</html>");
    if (at(E))
        return FakeHttpServer::Reply::json(R"({"result":{"formatted_address":"twice"},"result":{}})");
    if (at(F))
        return FakeHttpServer::Reply::never();
    return FakeHttpServer::Reply::json(R"({"result":{"formatted_address":""}})");
}

} // namespace

class TestLocation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        logcapture::install();
        QVERIFY(m_road.startInTest());
        m_facade.reset(new InstanceMessage());
        SoftPhoneManager::instance()->setPhone(User);

        QVERIFY(m_files.isValid());
        const QString nmea = m_files.filePath(QStringLiteral("track.nmea"));
        QFile file(nmea);
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < kPlayed.size(); ++i)
            file.write(rmc(kPlayed.at(i), i));
        file.close();
        KorvaneLocation::setSourceFactory([this, nmea](QObject *parent) -> QGeoPositionInfoSource * {
            ++m_sourcesMade;
            auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
            auto *device = new QFile(nmea, source);
            device->open(QIODevice::ReadOnly);
            source->setDevice(device);
            return source;
        });

        m_geocoder.setHandler("GET", QStringLiteral("/geocoder"), [](const FakeHttpServer::Request &request) {
            return answerFor(request.queryItem(QStringLiteral("postStr")));
        });
        QVERIFY(m_geocoder.start());
        // A trailing slash on the configured address does not double the path's.
        setGeocoder(m_geocoder.url(QStringLiteral("/")).toString());
    }

    void cleanupTestCase()
    {
        m_geocoder.stop();
        m_facade.reset();
        m_road.stop();
        logcapture::uninstall();
    }

    void fixesBecomeMessagesAndAddresses()
    {
        LocationService service;
        KorvaneLocation *location = KorvaneLocation::instance();
        // The page makes its service while it is being built; the source comes when first needed.
        QCOMPARE(m_sourcesMade, 0);
        QCOMPARE(location->updateInterval(), CustomizedVersion::instance()->isKorvanePtt() ? 300000 : 0);
        QSignalSpy positions(location, &KorvaneLocation::positionChanged);

        // What the page and the configuration hold when each position and each address arrives.
        QStringList atPositions;
        QStringList atAddresses;
        SoftPhoneManager *config = SoftPhoneManager::instance();
        QObject watching;
        connect(location, &KorvaneLocation::positionChanged, &watching, [&](QString, QString) {
            atPositions << service.address() + QLatin1Char('|') + service.latitude();
            // G finds no geocoder configured; H finds it back.
            if (atPositions.size() == 7)
                setGeocoder(QString());
            if (atPositions.size() == 8)
                setGeocoder(m_geocoder.url().toString());
        });
        connect(location, &KorvaneLocation::dataChanged, &watching, [&] {
            atAddresses << QStringList {config->getPosition_addr(), config->getLatitude(), config->getLongitude(),
                                        service.address(), service.latitude(), service.longitude()}
                               .join(QLatin1Char('|'));
        });

        // Started from another thread, as the push-to-talk sign-in does.
        std::thread([&service] { service.asyncStart(); }).join();
        QTRY_COMPARE_WITH_TIMEOUT(positions.size(), kAccepted.size(), ImRoad::Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(atAddresses.size(), 2, ImRoad::Timeout);
        QVERIFY(logcapture::count(QStringLiteral("LocationService start: true")) >= 1);
        QCOMPARE(m_sourcesMade, 1);

        for (int i = 0; i < kAccepted.size(); ++i)
            QCOMPARE(positions.at(i), (QList<QVariant> {text(kAccepted.at(i).lat), text(kAccepted.at(i).lon)}));
        QCOMPARE(logcapture::count(QStringLiteral("coord same as last")), 1);
        // The page learns nothing until the first address.
        QCOMPARE(atPositions.first(), QStringLiteral("|"));
        // Only a new address text stores the position; failures and a step within the street leave it.
        QCOMPARE(atAddresses,
                 (QStringList {QStringLiteral("嘉陵江路 1 号|%1|%2|嘉陵江路 1 号|%1|%2").arg(text(A.lat), text(A.lon)),
                               QStringLiteral("|%1|%2||%1|%2").arg(text(H.lat), text(H.lon))}));

        // One request per accepted fix while a geocoder is configured, items in their order.
        const QList<FakeHttpServer::Request> requests = m_geocoder.requests();
        QStringList asked;
        for (const FakeHttpServer::Request &request : requests) {
            QCOMPARE(request.path, QStringLiteral("/geocoder"));
            const QRegularExpression order(QStringLiteral("^/geocoder\\?postStr=[^&]+&type=geocode&tk=%1$").arg(kKey));
            QVERIFY2(order.match(QString::fromLatin1(request.target)).hasMatch(), request.target.constData());
            asked << request.queryItem(QStringLiteral("postStr"));
        }
        QStringList expected;
        for (const Fix &fix : {A, B, C, D, E, F, H})
            expected << QStringLiteral("{'lon':%1,'lat':%2,'ver':1}").arg(text(fix.lon), text(fix.lat));
        QCOMPARE(asked, expected);

        // Every accepted fix went to the user's own address as "lat:longt", geocoder or not.
        QStringList sent;
        QTRY_COMPARE_WITH_TIMEOUT(
            [&] {
                sent.clear();
                for (const Publication &p : m_road.capture->seen())
                    if (p.topic.startsWith(QStringLiteral("LOCATION/%1@").arg(User)))
                        sent << QString::fromUtf8(p.raw);
                return sent.size();
            }(),
            kAccepted.size(), ImRoad::Timeout);
        for (int i = 0; i < kAccepted.size(); ++i)
            QCOMPARE(sent.at(i), text(kAccepted.at(i).lat) + QLatin1Char(':') + text(kAccepted.at(i).lon));
    }

private:
    ImRoad m_road {User, QStringLiteral("peer"), QStringLiteral("d")};
    std::unique_ptr<InstanceMessage> m_facade;
    QTemporaryDir m_files;
    FakeHttpServer m_geocoder;
    int m_sourcesMade = 0;
};

FD_DATABASE_TEST_MAIN(TestLocation)
#include "tst_location.moc"
