/*
 * Times requests to the application server and turns each outcome into a rating and a text.
 * start() sets up the timer and sends the first probe; each tick emits startNetCheck, whose slot
 * aborts an unanswered probe and sends the next. A finished reply passes through replyFinished and
 * updateConnQuality to evaluate(), which updates the running average and hands the results to the
 * setters. These store under a lock and signal only real changes.
 */
#include "networkqualityprivate.h"

#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QMetaEnum>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkConfiguration>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {
const QNetworkRequest::Attribute kSentAt = QNetworkRequest::User;
const QNetworkRequest::Attribute kSentOnClock = QNetworkRequest::Attribute(QNetworkRequest::User + 1);

// Connection-level and proxy-connection errors: the server was not reached. Errors from 199 on (the
// generic proxy error, the server's own answers such as a missing page) mean it was.
bool reachedNoServer(QNetworkReply::NetworkError error)
{
    // NoError is 0 and so falls below the range: success needs no test of its own.
    return error >= 1 && error <= 198;
}
} // namespace

NetworkQualityPrivate::NetworkQualityPrivate(QObject *parent)
    : QObject(parent)
    , connQualityText(QStringLiteral(QT_TR_NOOP("检测中")))
{
    // Must run before the first initRequest(), since send stamps are readings of this clock.
    clock.start();
    // The automatic connection picks the thread at each emit: queued when sedRequest() is called
    // from another thread, a direct call when it is called on the worker's own.
    connect(this, &NetworkQualityPrivate::startNetCheck, this, &NetworkQualityPrivate::sedRequestSlot);
}

int NetworkQualityPrivate::getConnQuality()
{
    QMutexLocker lock(&qualityMutex);
    return connQuality;
}

// Kept in the source language and translated when read, so that a change of language shows at
// once rather than at the next probe.
QString NetworkQualityPrivate::getConnQualityText()
{
    QString source;
    {
        QMutexLocker lock(&textMutex);
        source = connQualityText;
    }
    // Works on the copy, so textMutex is not held during translation. A text without a translation
    // comes back unchanged.
    return QCoreApplication::translate("NetworkQualityPrivate", source.toUtf8().constData());
}

void NetworkQualityPrivate::setConnQuality(int quality)
{
    {
        QMutexLocker lock(&qualityMutex);
        if (connQuality == quality)
            return;
        connQuality = quality;
    }
    // Emitted outside the lock because a directly connected slot may call getConnQuality(), which
    // would deadlock on the non-recursive mutex.
    emit connQualityChanged();
}

void NetworkQualityPrivate::setConnQualityText(const QString &text)
{
    {
        QMutexLocker lock(&textMutex);
        if (connQualityText == text)
            return;
        connQualityText = text;
    }
    emit connQualityTextChanged();
}

QString NetworkQualityPrivate::getBearerTypeName()
{
    QMutexLocker lock(&textMutex);
    return BearerTypeName;
}

void NetworkQualityPrivate::setBearerTypeName(const QString &name)
{
    {
        QMutexLocker lock(&textMutex);
        if (BearerTypeName == name)
            return;
        BearerTypeName = name;
    }
    emit bearerTypeNameChanged();
}

void NetworkQualityPrivate::initRequest(QNetworkRequest &request)
{
    request.setAttribute(kSentAt, QDateTime::currentDateTime());
    request.setAttribute(kSentOnClock, clock.elapsed());
}

int NetworkQualityPrivate::ratingFor(qint64 average)
{
    // The bounds are exclusive: 99 rates 5, 100 rates 4, and 1500 already rates 1.
    if (average < 100)
        return 5;
    if (average < 500)
        return 4;
    if (average < 1000)
        return 3;
    if (average < 1500)
        return 2;
    return 1;
}

const char *NetworkQualityPrivate::textFor(int rating)
{
    // QT_TR_NOOP only marks the literals for translation; getConnQualityText() looks them up.
    switch (rating) {
    case 5:
        return QT_TR_NOOP("很好");
    case 4:
        return QT_TR_NOOP("好");
    case 3:
        return QT_TR_NOOP("一般");
    case 2:
        return QT_TR_NOOP("差");
    case 1:
        return QT_TR_NOOP("很差");
    default:
        return QT_TR_NOOP("无网络");
    }
}

void NetworkQualityPrivate::evaluate(bool failed, qint64 roundTripMs)
{
    int rating = 0;
    QString text = QString::fromUtf8(textFor(0));
    if (failed) {
        // Forgets the history, so the first answer after an outage counts in full. With an average
        // of 400, an answer of 200 gives 300; after a failure the same answer gives 200.
        averageRtt = -1;
    } else {
        // A smoothed value of 0 counts as no sample, like -1.
        averageRtt = averageRtt > 0 ? (roundTripMs + averageRtt) / 2 : roundTripMs;
        rating = ratingFor(averageRtt);
        // From 3000 ms only the text gets worse; the rating stays at 1.
        text = QString::fromUtf8(averageRtt >= 3000 ? QT_TR_NOOP("极差") : textFor(rating));
    }
    setConnQuality(rating);
    setConnQualityText(text);
}

void NetworkQualityPrivate::start()
{
    // The timer doubles as the mark of having started. It must be created and started on this
    // object's thread, so callers elsewhere have to queue this call.
    if (checkTimer)
        return;
    checkTimer = new QTimer(this);
    sedRequest();
    connect(checkTimer, &QTimer::timeout, this, &NetworkQualityPrivate::sedRequest);
    checkTimer->start(kPeriodMs);
}

void NetworkQualityPrivate::sedRequest()
{
    emit startNetCheck();
}

void NetworkQualityPrivate::sedRequestSlot()
{
    QMutexLocker lock(&requestMutex);
    // Made at the first probe, so that the manager belongs to the thread running this slot.
    if (!networkManager) {
        networkManager = new QNetworkAccessManager(this);
        connect(networkManager, &QNetworkAccessManager::finished, this, &NetworkQualityPrivate::replyFinished);
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        setBearerTypeName(networkManager->activeConfiguration().bearerTypeName());
        QT_WARNING_POP
    }
    if (probe && probe->isRunning()) {
        qDebug() << "network probe unanswered for a whole period: aborted";
        // abort() emits finished before returning, so evaluate() runs inside this call with
        // requestMutex held; nothing on that path may lock it again. The cancellation error lies
        // within reachedNoServer()'s range.
        probe->abort(); // reported as a failed probe
    }
    // Read anew for each probe, so a changed address takes effect at the next one. fromUserInput()
    // gives a bare host name the http scheme, which lets it pass the check below.
    const QUrl url = QUrl::fromUserInput(SoftPhoneManager::instance()->getDefaultAddress());
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        qWarning() << "network probe: no application server to probe";
        evaluate(true, 0);
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(kProbeTimeoutMs);
    request.setSslConfiguration(TlsConfig::configuration());
    initRequest(request);
    probe = networkManager->get(request);
}

void NetworkQualityPrivate::replyFinished(QNetworkReply *reply)
{
    updateConnQuality(reply);
}

void NetworkQualityPrivate::updateConnQuality(QNetworkReply *reply)
{
    if (!reply)
        return;
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError)
        qDebug() << "Error:" << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    const QVariant sent = reply->request().attribute(kSentOnClock);
    // Sent at 12000 and finished at 12350 gives 350 ms, which rates 4 if there is no earlier
    // average. A reply without a stamp counts as 0 ms.
    const qint64 roundTrip = sent.isValid() ? clock.elapsed() - sent.toLongLong() : 0;
    evaluate(reachedNoServer(error), roundTrip);
    // Deferred because this can run inside the reply's own finished signal. The deletion also
    // clears probe.
    reply->deleteLater();
}
