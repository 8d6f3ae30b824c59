#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTimer;

// The network-quality prober. It lives on "BackgroudThread": every 10 s it sends a GET to the
// default profile's application server (so no third party learns when and where the user is
// online), times the answer on the monotonic clock, smooths the round trip and rates it from 0
// (no network) to 5. The rating and its text are read from the main thread under their locks.
//
// A probe has 10 s to finish and is aborted when the next one is due; a probe that times out, is
// aborted, or fails at connection level (refused, no route, TLS, a certificate that does not
// verify) rates 0, so probes never pile up and a silent outage shows within one period.
class NetworkQualityPrivate : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 10000;
    static constexpr int kProbeTimeoutMs = 10000;

    explicit NetworkQualityPrivate(QObject *parent = nullptr);

    int getConnQuality();
    QString getConnQualityText();
    QString getBearerTypeName();
    // The smoothed round trip in ms; -1 (or 0) before a sample.
    qint64 getAverageRtt() const { return averageRtt; }

    // Each stores the value and, when it changed, emits its change signal (after unlocking).
    void setConnQuality(int quality);
    void setConnQualityText(const QString &text);
    void setBearerTypeName(const QString &name);

    // Stamps the send time: the local date-time in QNetworkRequest::User, and the monotonic
    // clock, which times the round trip, in the attribute after it.
    void initRequest(QNetworkRequest &request);

    // The rating and its (untranslated) text for a smoothed round trip.
    static int ratingFor(qint64 averageRtt);
    static const char *textFor(int rating);

    // Takes one probe's outcome: failed, or answered after roundTripMs.
    void evaluate(bool failed, qint64 roundTripMs);

signals:
    void connQualityTextChanged();
    void connQualityChanged();
    void bearerTypeNameChanged();
    void startNetCheck();

public slots:
    // Starts the timer and sends the first probe; once.
    void start();
    // Any thread: the probe goes out on the worker's thread.
    void sedRequest();
    void sedRequestSlot();
    void replyFinished(QNetworkReply *reply);
    void updateConnQuality(QNetworkReply *reply);

private:
    QNetworkAccessManager *networkManager = nullptr;
    qint64 averageRtt = -1;
    int connQuality = -1;
    QString connQualityText;
    QString BearerTypeName = QStringLiteral("...");
    QMutex qualityMutex;
    QMutex requestMutex;
    QMutex textMutex; // also over BearerTypeName, which QML may set from the main thread
    QTimer *checkTimer = nullptr;
    QPointer<QNetworkReply> probe; // the one under way
    QElapsedTimer clock;
};
