/*
 * Posts the stored sign-in data on a timer and watches the answers for a reason to stop. A tick
 * runs heartBeatRun, which posts at once or leaves the CookieCycle to do so through
 * cookieGetSuccess. Cookie and sign-in answers both reach replyFinished, and those the cycle marks
 * Deliver go on to checkAnswer, which may stop the timer and emit errorSignal. Call set before
 * start, because the ticks post whatever is stored.
 */
#include "loginheartbeat.h"

#include "common/logredact.h"
#include "tv/httpform.h"
#include "outsidejson.h"

#include <QDebug>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <QUrl>

LoginHeartBeat::LoginHeartBeat(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_timer(new QTimer(this))
    , m_cycle([this] { CookieCycle::fetchCookie(m_manager); }, [this] { emit cookieGetSuccess(); })
{
    m_timer->setInterval(kIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &LoginHeartBeat::heartBeatRun);
    connect(this, &LoginHeartBeat::cookieGetSuccess, this, &LoginHeartBeat::httpRequestDo);
    connect(m_manager, &QNetworkAccessManager::finished, this, &LoginHeartBeat::replyFinished);
    connect(m_manager, &QNetworkAccessManager::sslErrors, this, &HttpForm::logSslErrors);
}

void LoginHeartBeat::set(QString urlStr, QString sendData, QString sendDataName)
{
    m_url = urlStr;
    m_sendData = sendData;
    m_sendDataName = sendDataName;
}

void LoginHeartBeat::start()
{
    // The first tick comes one full interval later, and calling start again begins the interval
    // anew.
    m_timer->start();
}

void LoginHeartBeat::stop()
{
    m_timer->stop();
}

void LoginHeartBeat::heartBeatRun()
{
    // Each tick is a transfer of its own: the first fetches the cookie only, and a refused session
    // gets one renewal per tick at most.
    if (m_cycle.begin())
        httpRequestDo();
}

void LoginHeartBeat::httpRequestDo()
{
    // The stored strings are split for each post, so a set() while the timer runs takes effect
    // with the next one.
    const QStringList values = m_sendData.split(QLatin1Char(','));
    const QStringList names = m_sendDataName.split(QLatin1Char(','));
    if (values.size() != names.size()) {
        // The values hold the password: only their number is logged.
        qWarning().noquote() << "LoginHeartBeat: " << values.size() << "values for the names" << m_sendDataName;
        return;
    }
    QHttpMultiPart *body = HttpForm::newMultipart();
    for (int i = 0; i < names.size(); ++i)
        HttpForm::addTextPart(body, names.at(i), values.at(i));
    QNetworkRequest request = HttpForm::request(QUrl(m_url));
    HttpForm::setMultipartHeader(request);
    QNetworkReply *reply = m_manager->post(request, body);
    // The body must live as long as the transfer, so the reply owns it.
    body->setParent(reply);
}

void LoginHeartBeat::replyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    const QByteArray body = reply->readAll();
    // Beyond the bound the next tick simply tries again.
    if (m_cycle.next(body, reply->url()) == CookieCycle::Deliver)
        checkAnswer(body);
}

// An absent "online", which includes a body that is not a JSON object, lets the heartbeat go on.
// {"online":null} gives EC_OVER_TOTAL_USER, {"online":{"m_online_state":1}} gives
// EC_FORCED_OFFLINE, and another state, or none, changes nothing.
void LoginHeartBeat::checkAnswer(const QByteArray &body)
{
    const QJsonObject answer = OutsideJson::parse(body).object();
    const auto online = answer.constFind(QStringLiteral("online"));
    if (online == answer.constEnd())
        return;
    if (online->isNull()) {
        qWarning() << "LoginHeartBeat: over total users";
        // Stopped before the signal, so a directly connected handler may call start again without
        // being undone here.
        m_timer->stop();
        emit errorSignal(EC_OVER_TOTAL_USER);
        return;
    }
    if (online->toObject().value(QStringLiteral("m_online_state")).toInt() == 1) {
        qWarning() << "LoginHeartBeat: forced offline";
        m_timer->stop();
        emit errorSignal(EC_FORCED_OFFLINE);
    }
}
