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

void CookieCycle::begin()
{
    m_sends = 0;
    m_renewals = 0;
}

CookieCycle::Step CookieCycle::next(const QByteArray &body)
{
    if (body.contains(kResultMarker)) {
        if (m_sends >= kMaxSends)
            return GiveUp;
        ++m_sends;
        return SendTransfer;
    }
    if (body.contains(kExpiredMarker)) {
        if (m_renewals >= kMaxRenewals)
            return GiveUp;
        ++m_renewals;
        return FetchCookie;
    }
    return Deliver;
}

QNetworkReply *CookieCycle::fetchCookie(QNetworkAccessManager *manager)
{
    const QUrl url = QUrl::fromUserInput(SoftPhoneManager::instance()->getCookieUrl());
    // The address carries the service account's credentials in its query.
    qDebug().noquote() << "cookie url:" << LogRedact::url(url);
    return manager->get(HttpForm::request(url));
}
