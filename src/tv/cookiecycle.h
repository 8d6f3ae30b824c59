#pragma once

#include <QByteArray>

class QNetworkAccessManager;
class QNetworkReply;

// One transfer's share of the session-cookie cycle, for the classes that keep the session cookie
// in their own manager's jar. The application server answers "cookie lose efficacy" when the
// session has expired and "cookie_result" when the cookie request set a fresh one. A transfer gets
// one renewal and one repeat: a server that keeps answering with a marker cannot keep a client
// sending.
class CookieCycle
{
public:
    enum Step {
        SendTransfer, // a fresh cookie is in the jar: send (or repeat) the transfer
        FetchCookie, // the session expired: fetch the cookie once more
        Deliver, // an ordinary answer
        GiveUp, // a marker beyond the bound: the caller reports this answer as a failure
    };

    // A new transfer; the counts of the previous one are forgotten.
    void begin();
    // The transfer went out without waiting for a cookie.
    void countSend() { ++m_sends; }
    // What a reply body asks for; counts the send or renewal it allows.
    Step next(const QByteArray &body);

    // GET of the session-cookie address through the manager, with the TLS settings of every request.
    static QNetworkReply *fetchCookie(QNetworkAccessManager *manager);

    static const char kResultMarker[];
    static const char kExpiredMarker[];

private:
    int m_sends = 0;
    int m_renewals = 0;
};
