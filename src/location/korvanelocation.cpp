/*
 * Owns one position source and turns its fixes into street addresses. start(), stop() and
 * updateInterval() create the source on demand through ensureSource(). From then on
 * positionUpdated() stores a changed coordinate, announces it and calls queryCity(), whose HTTP
 * answer comes back later to handleGeoNetworkData(). Because the answer is asynchronous, the
 * coordinate it was asked for travels with the request. All state sits in the Private struct, and
 * its network manager exists only once a source has been made.
 */
#include "korvanelocation.h"

#include "customized_version/customizedversion.h"
#include "jsoncheck/outsidejson.h"
#include "tv/httpform.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {
// The push-to-talk edition reports positions every five minutes.
constexpr int kPttUpdateIntervalMs = 300000;
// Handed to the request as its transfer timeout: a geocoder that stays silent for ten seconds ends
// the request with an error, and the stored address is left alone.
constexpr int kGeocoderTimeoutMs = 10000;
// A reverse-geocoding answer is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxReplyBytes = 256 * 1024;
const char kDefaultGeocoderKey[] = "7c3e9b14fa820d56e1b7a94c0d2f6385";

KorvaneLocation::SourceFactory &sourceFactory()
{
    // Kept outside the object, so a factory can be set before instance() has ever been called.
    static KorvaneLocation::SourceFactory factory;
    return factory;
}
} // namespace

KorvaneLocation *KorvaneLocation::instance()
{
    // The language runs this initialiser once even if two threads arrive together. The object then
    // belongs to the thread that got here first, so that has to be the main thread.
    static KorvaneLocation *const location = new KorvaneLocation();
    return location;
}

void KorvaneLocation::setSourceFactory(SourceFactory factory)
{
    sourceFactory() = std::move(factory);
}

KorvaneLocation::KorvaneLocation()
    : d(new Private)
{
}

// Made when first needed, not with the object: finding the platform's source loads every
// position plug-in, and those reach for the system bus and the serial ports, all while the
// main page is still being built.
bool KorvaneLocation::ensureSource() const
{
    // The attempt is remembered, not just its result: on a platform without a source, later calls
    // return false at once instead of searching the plug-ins again.
    if (d->sourceAsked)
        return d->source;
    d->sourceAsked = true;
    auto *self = const_cast<KorvaneLocation *>(this);
    d->source = sourceFactory() ? sourceFactory()(self) : QGeoPositionInfoSource::createDefaultSource(self);
    if (!d->source) {
        qWarning() << "KorvaneLocation: this platform offers no position source";
        return false;
    }
    if (CustomizedVersion::instance()->isKorvanePtt())
        d->source->setUpdateInterval(kPttUpdateIntervalMs);
    // Made only together with a source, which is why queryCity(), reached from a fix, can use it
    // unchecked.
    d->network = new QNetworkAccessManager(self);
    connect(d->source, &QGeoPositionInfoSource::positionUpdated, self, &KorvaneLocation::positionUpdated);
    // In Qt 5 error is both a getter and a signal of the source, so the overload has to be named.
    connect(d->source, QOverload<QGeoPositionInfoSource::Error>::of(&QGeoPositionInfoSource::error), self,
            &KorvaneLocation::positionError);
    return true;
}

bool KorvaneLocation::start()
{
    if (!ensureSource())
        return false;
    d->source->startUpdates();
    return true;
}

bool KorvaneLocation::stop()
{
    // A stop before any start also creates the source, so the result tells whether one exists, not
    // whether updates were running.
    if (!ensureSource())
        return false;
    d->source->stopUpdates();
    return true;
}

QString KorvaneLocation::coordinateText(double value)
{
    // 31.2304167 becomes "31.230417", with a point in every locale. Before the first fix the
    // coordinate holds NaN and the text is "nan".
    return QStringLiteral("%1").arg(value, 0, 'f', 6);
}

QString KorvaneLocation::getLatitude() const
{
    return coordinateText(d->lastCoordinate.latitude());
}

QString KorvaneLocation::getLongitude() const
{
    return coordinateText(d->lastCoordinate.longitude());
}

QString KorvaneLocation::getAddress() const
{
    return d->address;
}

QString KorvaneLocation::getAddressLatitude() const
{
    return coordinateText(d->addressCoordinate.latitude());
}

QString KorvaneLocation::getAddressLongitude() const
{
    return coordinateText(d->addressCoordinate.longitude());
}

int KorvaneLocation::updateInterval() const
{
    return ensureSource() ? d->source->updateInterval() : 0;
}

void KorvaneLocation::positionUpdated(QGeoPositionInfo gpsPos)
{
    const QGeoCoordinate coordinate = gpsPos.coordinate();
    // Measured while lastCoordinate still holds the previous fix; the value is used for the log
    // line only.
    const double distance = coordinate.distanceTo(d->lastCoordinate);
    // Invalid fixes end here as well as repeats, so a machine that stands still causes no signal
    // and no lookup. The comparison includes the altitude.
    if (!coordinate.isValid() || coordinate == d->lastCoordinate) {
        qDebug() << "coord same as last";
        return;
    }
    // Stored before the signal and the lookup, since both read the position back through
    // getLatitude() and getLongitude().
    d->lastCoordinate = coordinate;
    emit positionChanged(getLatitude(), getLongitude());
    qDebug().noquote() << "coord:" << getLatitude() << "-" << getLongitude() << ":"
                       << coordinateText(coordinate.altitude()) << ":distance:" << coordinateText(distance);
    queryCity();
}

void KorvaneLocation::positionError(QGeoPositionInfoSource::Error e)
{
    qWarning() << "positionError:" << e;
}

void KorvaneLocation::queryCity()
{
    qDebug() << "requested query of city";
    QString base = CustomizedVersion::installSetting(QStringLiteral("GEOCODER_URL")).toString().trimmed();
    if (base.isEmpty()) {
        qDebug() << "queryCity: no geocoder configured (GEOCODER_URL), no address looked up";
        return;
    }
    // "host/api//" becomes "host/api", so the path added below is joined by exactly one slash.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QUrl url(base + QStringLiteral("/geocoder"));
    // A text without a scheme, such as "host/api", still parses as a valid relative URL, hence the
    // separate test.
    if (!url.isValid() || url.scheme().isEmpty()) {
        qWarning() << "queryCity: GEOCODER_URL is no address:" << base;
        return;
    }
    const QString key =
        CustomizedVersion::installSetting(QStringLiteral("GEOCODER_KEY"), QLatin1String(kDefaultGeocoderKey)).toString();
    const QString postStr =
        QStringLiteral("{'lon':%1,'lat':%2,'ver':1}").arg(getLongitude(), getLatitude());
    url.setQuery(QString::fromLatin1(HttpForm::encodedForm({QStringLiteral("postStr"), QStringLiteral("type"), QStringLiteral("tk")},
                                                           {postStr, QStringLiteral("geocode"), key})),
                 QUrl::StrictMode);
    // The query is left out of the log because it carries the key.
    qDebug().noquote() << "queryCity:" << url.toString(QUrl::RemoveQuery) << "at" << getLatitude() << getLongitude();

    QNetworkRequest request = HttpForm::request(url);
    request.setTransferTimeout(kGeocoderTimeoutMs);
    // The bound counts what arrives: a body Qt inflated itself would pass it whole first.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = d->network->get(request);
    connect(reply, &QNetworkReply::sslErrors, reply,
            [reply](const QList<QSslError> &errors) { HttpForm::logSslErrors(reply, errors); });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // abort() finishes the reply with an error, so handleGeoNetworkData() takes its failure
        // branch and the oversized body is never parsed.
        if (received > kMaxReplyBytes && reply->isRunning()) {
            qWarning() << "queryCity: the geocoder's answer exceeds" << kMaxReplyBytes << "bytes, dropped";
            reply->abort();
        }
    });
    const QGeoCoordinate asked = d->lastCoordinate;
    connect(reply, &QNetworkReply::finished, this, [this, reply, asked] { handleGeoNetworkData(reply, asked); });
}

void KorvaneLocation::handleGeoNetworkData(QNetworkReply *networkReply, const QGeoCoordinate &asked)
{
    // Scheduled first so that every return below releases the reply; the deletion waits for the
    // event loop, so it can still be read here.
    networkReply->deleteLater();
    if (networkReply->error() != QNetworkReply::NoError) {
        qWarning() << "handleGeoNetworkData: the geocoder failed:" << networkReply->error()
                   << networkReply->errorString();
        return;
    }
    const QString text = HttpForm::textUpToNul(networkReply->readAll());
    qDebug().noquote() << "handleGeoNetworkData:" << text;
    OutsideJson::Verdict verdict = OutsideJson::NotJson;
    const QJsonDocument document = OutsideJson::parse(text.toUtf8(), &verdict);
    // Not an answer at all: the address the last answer gave stays.
    if (verdict != OutsideJson::Accepted || !document.isObject()) {
        qWarning() << "handleGeoNetworkData: answer of" << text.toUtf8().size() << "bytes ignored:"
                   << (verdict != OutsideJson::Accepted ? OutsideJson::describe(verdict) : "not an object");
        return;
    }
    d->lastReply = document.object();
    // An object without these members yields an empty text, which counts as an answer and replaces
    // the stored address.
    const QString address = d->lastReply.value(QLatin1String("result"))
                                .toObject()
                                .value(QLatin1String("formatted_address"))
                                .toString();
    qDebug().noquote() << "got city: " << address;
    // If the text is the same, addressCoordinate stays at the fix that first gave it and nothing
    // is announced.
    if (address != d->address) {
        d->address = address;
        d->addressCoordinate = asked;
        emit dataChanged();
    }
}
