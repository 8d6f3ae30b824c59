#pragma once

#include <QByteArray>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// The session-cookie cycle of a class that keeps the session cookie in its own manager's jar. The
// application server answers "cookie lose efficacy" when the session has expired and
// "cookie_result" when the cookie request set a fresh one. The first transfer of an object without
// a cookie waits for one; after that each transfer gets one renewal and one repeat, so a server
// that keeps answering with a marker cannot keep a client sending.
class CookieCycle
{
public:
    enum Outcome {
        Handled, // a marker: the cookie is being fetched, or the transfer was sent again
        Deliver, // an ordinary answer
        GiveUp, // a marker beyond the bound: the owner reports this answer as a failure
    };

    // fetchCookie requests a fresh cookie; sendTransfer sends the owner's transfer once it has one.
    CookieCycle(std::function<void()> fetchCookie, std::function<void()> sendTransfer);

    void setNeedCookie(bool needCookie) { m_needCookie = needCookie; }
    bool needCookie() const { return m_needCookie; }

    // Begins a transfer. True when it may go out now; false when the cookie is fetched first (the
    // first transfer of an object that has none), and sendTransfer sends it then.
    bool begin();
    // Reads a reply of the owner's manager, the cookie request's as well as the transfer's.
    Outcome next(const QByteArray &body, const QUrl &from);

    // GET of the session-cookie address through the manager, with the TLS settings of every request.
    static QNetworkReply *fetchCookie(QNetworkAccessManager *manager);

    static const char kResultMarker[];
    static const char kExpiredMarker[];

private:
    std::function<void()> m_fetchCookie;
    std::function<void()> m_sendTransfer;
    bool m_needCookie = true;
    int m_sends = 0;
    int m_renewals = 0;
};
