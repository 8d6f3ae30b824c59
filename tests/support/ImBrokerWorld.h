#pragma once

// Header only, for tests that link fd_core: the world the IM adapter's end-to-end tests run in.

#include "AppServerReplies.h"
#include "FakeHttpServer.h"
#include "ImAdapterTestSupport.h"
#include "ImCapture.h"
#include "ImEventRecorder.h"
#include "MosquittoBroker.h"
#include "softphonemanager/softphonemanager.h"
#include "systemaccount.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace imtest {

// The topic of the system account, on which the status commands (receipts, deletions) go.
inline QString statusTopic()
{
    return QStringLiteral("m/i/%1/m").arg(QString::fromStdString(chatwire::SystemAccount::jid()));
}

// The text of a text-like wire body {"message_text": ...}.
inline QString messageText(const QString &body)
{
    return QJsonDocument::fromJson(body.toUtf8()).object().value(QStringLiteral("message_text")).toString();
}

// A broker, the capture client on it (it sees everything and plays the system account), a peer's
// own library, and the application server's answers the adapter's sign-in and send audit ask for.
class ImBrokerWorld
{
public:
    MosquittoBroker &broker() { return *m_broker; }
    ImCapture &capture() { return *m_capture; }
    ImEventRecorder &peerEvents() { return m_peerEvents; }
    FakeHttpServer &http() { return m_http; }

    // Starts everything and points the configuration at the application server; the peer signs
    // in as account peer of domain with security level peerLevel.
    bool start(const QString &peer, const QString &domain, int peerLevel, int timeoutMs)
    {
        m_http.setRoute("*", appserver::cookiePath(), appserver::cookieResult(QByteArrayLiteral("s")));
        m_http.setRoute("GET", QStringLiteral("/mobile/getPhoneUserInfo.do"),
                        FakeHttpServer::Reply::json("{\"user\":{\"m_security_level\":\"9\"}}"));
        m_http.setRoute("GET", QStringLiteral("/mobile/writeOperateLog.do"), FakeHttpServer::Reply::json("{}"));
        if (!m_http.start())
            return false;
        SoftPhoneManager::instance()->setDefaultAddress(m_http.url(QStringLiteral("/")).toString());

        MosquittoBroker::Options options;
        options.logSubscriptions = true; // the capture client waits for its own subscription
        m_broker.reset(new MosquittoBroker(options));
        if (!m_broker->start())
            return false;
        m_capture.reset(new ImCapture("capture"));
        if (!m_capture->start(*m_broker, timeoutMs))
            return false;
        m_peer.reset(new Message_lib(&m_peerEvents, &m_peerEvents, "dev-peer", "peer"));
        m_peer->registerToImServer(QStringLiteral("127.0.0.1"), m_broker->port(), peer, QString(), peerLevel, domain,
                                   QString());
        return QTest::qWaitFor([this] { return m_peerEvents.connectedCount > 0; }, timeoutMs);
    }

    // Signs the adapter in as user and waits until it is ready.
    bool signIn(const QString &user, const QString &domain, int timeoutMs)
    {
        im()->start();
        emit im()->registerToImServer(QStringLiteral("127.0.0.1"), m_broker->port(), user, QStringLiteral("pw"),
                                      domain, user);
        return QTest::qWaitFor([] { return im()->state() == ServerStatus::STATE_READY; }, timeoutMs);
    }

    // Signs the adapter out, then stops the peer, the reports still running and the broker.
    bool stop(int timeoutMs)
    {
        emit im()->unRegisterToImServer();
        const bool signedOut = flushAdapterThread(timeoutMs) && KorvaneImSDK::waitForUnregistrations(timeoutMs);
        m_peer.reset();
        const bool reported = AbstractImSDK::waitForSendLogs(timeoutMs);
        m_capture.reset();
        m_broker.reset();
        return signedOut && reported;
    }

private:
    FakeHttpServer m_http;
    std::unique_ptr<MosquittoBroker> m_broker;
    std::unique_ptr<ImCapture> m_capture;
    ImEventRecorder m_peerEvents;
    std::unique_ptr<Message_lib> m_peer;
};

} // namespace imtest
