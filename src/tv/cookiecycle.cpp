/*
 * Decides, from the text of each reply, whether a transfer is finished, must be sent again or
 * needs a new cookie first. begin resets the two counters for a transfer, and next moves them on
 * as replies arrive. The owner supplies the fetching and sending as callbacks and must pass its
 * replies through next.
 */
#include "cookiecycle.h"

#include "common/logredact.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/httpform.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

const char CookieCycle::kResultMarker[] = "cookie_result";
const char CookieCycle::kExpiredMarker[] = "cookie lose efficacy";

namespace {
// The first send and one repeat after a renewal.
const int kMaxSends = 2;
const int kMaxRenewals = 1;
} // namespace

CookieCycle::CookieCycle(std::function<void()> fetchCookie, std::function<void()> sendTransfer)
    : m_fetchCookie(std::move(fetchCookie))
    , m_sendTransfer(std::move(sendTransfer))
{
}

bool CookieCycle::begin()
{
    m_sends = 0;
    m_renewals = 0;
    if (m_needCookie) {
        m_needCookie = false;
        m_fetchCookie();
        return false;
    }
    // Without a cookie the count stays 0 here and next counts the first send. With one, the worst
    // case runs: send 1, expired, renewal 1, fresh, send 2, expired, GiveUp.
    ++m_sends;
    return true;
}

CookieCycle::Outcome CookieCycle::next(const QByteArray &body, const QUrl &from)
{
    // A body holding both markers counts as fresh.
    const bool fresh = body.contains(kResultMarker);
    const bool expired = !fresh && body.contains(kExpiredMarker);
    if (!fresh && !expired)
        return Deliver;
    if (fresh && m_sends < kMaxSends) {
        ++m_sends;
        m_sendTransfer();
        return Handled;
    }
    if (expired && m_renewals < kMaxRenewals) {
        ++m_renewals;
        qDebug().noquote() << "cookie lose efficacy:" << LogRedact::url(from);
        m_fetchCookie();
        return Handled;
    }
    qWarning().noquote() << "The server still refuses the session after a renewal:" << LogRedact::url(from);
    return GiveUp;
}

QNetworkReply *CookieCycle::fetchCookie(QNetworkAccessManager *manager)
{
    const QUrl url = QUrl::fromUserInput(SoftPhoneManager::instance()->getCookieUrl());
    // The address carries the service account's credentials in its query.
    qDebug().noquote() << "cookie url:" << LogRedact::url(url);
    return manager->get(HttpForm::request(url));
}
