#pragma once

#include "ApplicationServer.h"
#include "DatabaseTestSupport.h"
#include "ImAdapterTestSupport.h"
#include "ImCapture.h"
#include "ImEventRecorder.h"
#include "MosquittoBroker.h"
#include "ProfileTestSupport.h"
#include "RecordingOSProduct.h"
#include "korvanephoneimpl/korvaneimsdk.h"
#include "room.h"
#include "softphonemanager/softphonemanager.h"
#include "systemaccount.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

// Header only, for tests that link fd_core: the road a message takes between this program and a
// peer. The process's IM adapter signed in on a local broker, a second library as the peer, the
// capture client playing the IM service's system account, and the application server that answers
// the sign-in's look-up and the send audit. Set up by the test after its database sign-in.
class ImRoad
{
public:
    static constexpr int Timeout = 60000;

    ImRoad(const QString &user, const QString &peer, const QString &domain)
        : user(user)
        , peerId(peer)
        , domain(domain)
    {
    }

    // For a test program: the recording platform product, the SIP adapter kept on loopback, the
    // user's database signed in, then start().
    bool startInTest()
    {
        if (!RecordingOSProduct::install() || !m_install.isValid()
            || !profiletest::keepSipAdapterOnLoopback(m_install.path()))
            return false;
        dbtest::signIn(user);
        return start();
    }

    // After the user's database sign-in; false when a server or a sign-in did not come up.
    bool start()
    {
        if (!http.start())
            return false;
        SoftPhoneManager::instance()->setDefaultAddress(http.url(QStringLiteral("/")).toString());
        if (!startBrokerWithCapture(broker, capture, "road-capture", Timeout, brokerOptions)) {
            fprintf(stderr, "ImRoad: the broker or the capture client did not come up\n");
            return false;
        }
        peer.reset(new Message_lib(&peerEvents, &peerEvents, "dev-road-peer", "peer"));
        peer->registerToImServer(QStringLiteral("127.0.0.1"), broker->port(), peerId, QString(), 3, domain, QString());
        if (!QTest::qWaitFor([this] { return peerEvents.connectedCount > 0; }, Timeout)) {
            fprintf(stderr, "ImRoad: the peer did not connect\n");
            return false;
        }
        KorvaneImSDK *im = imtest::im();
        im->start();
        emit im->registerToImServer(QStringLiteral("127.0.0.1"), broker->port(), user, QStringLiteral("pw"), domain,
                                    user);
        if (!QTest::qWaitFor([im] { return im->state() == ServerStatus::STATE_READY; }, Timeout)) {
            fprintf(stderr, "ImRoad: the adapter did not sign in\n");
            return false;
        }
        return true;
    }

    // Signs the adapter out and waits for its reports before the servers go.
    void stop()
    {
        emit imtest::im()->unRegisterToImServer();
        imtest::flushAdapterThread();
        KorvaneImSDK::waitForUnregistrations(Timeout);
        peer.reset();
        AbstractImSDK::waitForSendLogs(Timeout);
        capture.reset();
        broker.reset();
    }

    QString jid(const QString &account) const { return account + QLatin1Char('@') + domain; }

    // The peer's messages of one body type, as the peer's library reported them.
    QList<Received> peerMessages(int bodyType) const
    {
        QList<Received> found;
        for (const Received &message : peerEvents.messageList())
            if (message.bodyType == bodyType)
                found << message;
        return found;
    }

    // The service's relay of a status report to the user, as the system account sends it.
    void relayStatus(const QString &uuid, const QString &modifier, int status)
    {
        const QJsonObject body {{"uuid", uuid}, {"modifier", jid(modifier)}, {"status", status}};
        capture->publishAs(QString::fromStdString(chatwire::SystemAccount::jid()),
                           QStringLiteral("m/i/%1/c").arg(jid(user)),
                           QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
    }

    // The service's notice of a room to an account: kind "c" created, "i" invited, "s" renamed,
    // "k" kicked, "r" released, "m" retyped. Members are bare ids; the first one created the room.
    void notifyRoom(const QString &kind, const QString &account, const QString &room, const QString &name,
                    const QStringList &members, int type = 0)
    {
        capture->publishRoomNotice(kind, domain, account, room, name, members, type);
    }

    // The room commands the user's adapter sent to the service, of one kind ("c" create, "i"
    // invite, "k" kick, "s" rename, "r" destroy, "m" retype).
    QList<Publication> roomCommands(const QString &kind) const
    {
        return capture->on(QStringLiteral("s/g/c/%1/%2").arg(QString::fromStdString(chatwire::SystemAccount::jid()), kind));
    }

    const QString user;
    const QString peerId;
    const QString domain;
    // Set before start().
    MosquittoBroker::Options brokerOptions;
    ApplicationServer http;
    std::unique_ptr<MosquittoBroker> broker;
    std::unique_ptr<ImCapture> capture;
    ImEventRecorder peerEvents;
    std::unique_ptr<Message_lib> peer;

private:
    QTemporaryDir m_install;
};
