#pragma once

#include "common/jobpool.h"
#include "instant_message/abstractimsdk.h"
#include "libchatwire/message_lib.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

class ImLibReceiver;
class ThreadCallBack;

// The instant-messaging engine over the IM library: it signs the user in to the IM service after
// the telephony adapter's SIP registration, owns the library's connection object, reports the
// connection as the "ImServer" state, resumes the message history at every connect and turns the
// library's callbacks into stored rows and signals. Lives on "BackgroudThread"; never destroyed.
//
// Every call into the library object goes through withImLib, under the adapter's mutex and only
// while the object exists, so a sign-out never frees it under a caller. The mutex is never held
// across an HTTP request, a file read, a database call or a wait for another thread.
class KorvaneImSDK : public AbstractImSDK, public ImEventReciever, public ImMUCEventReciever
{
    Q_OBJECT
    friend class ImLibReceiver;

public:
    static KorvaneImSDK *instace();

    bool isRunning() const;
    // Waits, at most msecs in all and serving the caller's events, for the sign-outs still freeing
    // a library object. True when none is left.
    static bool waitForUnregistrations(int msecs = 5000);
    // Run at application exit (aboutToQuit), in this order: the history imports end (the running
    // ones wait for the main thread, which serves events meanwhile; queued pages are dropped), then
    // the operation-log reports and the contact look-up (stopWorkers), then a session still signed
    // in is signed out and every sign-out's library threads are joined (waitForUnregistrations).
    void stopAtExit();
    // Ends the attachment upload worker, if one was made, and joins it: a request under way ends
    // as failed. No later file message makes another. Run by stopAtExit.
    void stopUploadWorker();

    // Runs call on the library object under the adapter's mutex; false, and nothing called, while
    // no object exists.
    bool withImLib(const std::function<void(Message_lib &)> &call);

    // ImEventReciever. Called on the library's network thread.
    void connected() override;
    void disconnected() override;
    void newMessage(const QString &from, const QString &to, const QString &body, int bodyType, int msgType,
                    const QString &uuid, const QString &sendTime, bool canView) override;
    void historyMessage(char *data) override;
    void historyMessageConvations(const char *data) override;
    void historyMessageConvationDetail(const char *data) override;
    void messagePresenceIn(const QString &from, const QString &body) override;
    void modifyMessageClientStatus(const QString &modifier, const QString &uuid, MSG_STATUS status) override;
    void newFriendRequest(const QString &from, const QString &to, const QString &body) override;
    void newFriendResult(const QString &from, const QString &to, bool agree) override;
    void delFriendInfo(const QString &from, const QString &to, bool removed) override;
    void friendListIncoming(const char *data) override;
    void remoteDesktopControlRequest(const char *from, const char *to, const char *body) override;
    void remoteDesktopControlResponse(const char *from, const char *to, const char *body) override;
    void remoteDesktopBeControlRequest(const char *from, const char *to, const char *body) override;
    void remoteDesktopBeControlResponse(const char *from, const char *to, const char *body) override;
    // Called on the library's sending thread: the row turns sent (recordConfirmedSends).
    void messageSent(const QString &uuid) override;

    // ImMUCEventReciever. Called on the library's room worker.
    void MucServiceRefresh(QString json) override;
    void MucRoomChanged(Room &room, int event) override;

    // The security level the application server gives the user: 5 when it cannot tell, 9999 when
    // it names none or an unreadable one. Blocking; never called under the mutex.
    static int lookupSecurityLevel(const QString &userID);

public slots:
    void start() override;
    void stop() override;
    // The whole friend list for an empty data, else the entry after the id data.
    void friendRequestList(QString data);
    void sipBuddyStateSlot(QString buddyAddr, int code, long accid = 0);
    // Asks for the next page of a history the service answers in pages.
    void pullHistoryMessageLeftSlot(int start, int count);

    // Sending (korvaneimsdk_send.cpp).
    int sendTextMessageTo(SMS_STRUCT sms) override;
    void uploadProgresSlot(int index, UploadProject::state state, int percent, SMS_STRUCT sms) override;
    void sendLocation(QString uid, const QString &lat, const QString &longt) override;
    bool modifyMessageStatus(const QString &uuid, MSG_STATUS status) override;
    bool sendReadMessage(QString uuid, QString to, QString text, bool isGroup);
    void getReadMessagePersonFun(QString message_uuid, ThreadCallBack *f);
    // Tell the peers the messages are removed, then delete them here.
    void deleteSmsBySomeMessage_idSlot(QList<int> msgIdList) override;
    void deleteSmsBygroup_idSlot(const QList<int> &groupid) override;

    // Friend commands (korvaneimsdk_friends.cpp). Each answers the library's result, reported as
    // sendStatus after the friend table is updated; without a library object they answer false and
    // report nothing.
    bool addFriend(QString from, QString to, QString body);
    bool agreeFriend(QString from, QString to, QString body, bool isAgree);
    bool deleteFriend(QString from, QString to);
    bool setFriendPropotie(QString from, QString to, QString body);
    // Remote-desktop requests and answers, called directly on the caller's thread.
    bool remoteDesktopControl(QString to, QString body = QStringLiteral("{}")) override;
    bool remoteDesktopBeControl(QString to, QString body = QStringLiteral("{}")) override;
    bool remoteDesktopControlReply(QString to, QString body) override;
    bool remoteDesktopBeControlReply(QString to, QString body) override;

    // Room commands (korvaneimsdk_rooms.cpp); without a library object they send nothing.
    void createMucRoom(const QString &room_uuid, const QString &roomName, QString invites, ROOM_TYPE type) override;
    bool destoryRoom(const QString &roomName) override;
    bool inviteToRoom(const QString &roomName, const QString &invites) override;
    bool kickFromRoom(const QString &roomName, const QString &memberID) override;
    void setRoomHumanName(const QString &roomName, const QString &newName) override;
    bool modifyRoomType(KVR_STRING jid, ROOM_TYPE type) override;

signals:
    void registerToImServer(QString serverAddr, int port, QString userID, QString userPWD, QString domain,
                            QString cellphone);
    void unRegisterToImServer();

private slots:
    void registerToImServerSlot(QString serverAddr, int port, QString userID, QString userPWD, QString domain,
                                QString cellphone);
    void unRegisterToImServerSlot();

private:
    KorvaneImSDK();

    void connectSending();
    // Every event but the queued sends finds the sends queued before it stored and published.
    bool event(QEvent *event) override;
    // One send from the pages: taken up with the sends queued right behind it, as one burst.
    void takeQueuedSend(const SMS_STRUCT &sms);
    // Stores the waiting sends in order, a burst of text-like ones per commit, then publishes every
    // stored one whose turn it is. Safe to re-enter from the event loop a store waits in: what
    // arrives there is stored after the rows already on their way, and published after them.
    void flushQueuedSends();
    void storeQueuedSends();
    void publishStoredSends();
    // Hands a stored or unstored outgoing message to the library; with a stored row, records the
    // outcome as its local status.
    bool publish(const SMS_STRUCT &sms, bool stored);
    // The library's part of publish: whether the library took the message.
    bool publishToLibrary(const SMS_STRUCT &sms);
    int sendFileMessage(SMS_STRUCT sms);
    // Queues the upload of a stored file message; it is sent once the file is stored there.
    void upload(SMS_STRUCT sms, const QString &remotePath, const QString &folder);
    // Own messages a run that ended without recording their outcome (a crash, a forced stop) left
    // "sending": each goes out again with its own uuid, whose copy the peers drop, and a file
    // message is uploaded again first (or marked failed when its file is gone). Adapter's thread.
    void sendAgainLeftSending();
    // The outcome of a send of this run is recorded: it is no longer one of m_unsettledSends.
    void settled(const QString &uuid) { m_unsettledSends.remove(uuid); }
    // A send the library took stays "sending" until the broker has it (messageSent); with a stored
    // row, it is awaited till then.
    void tookOver(const QString &uuid, bool stored);
    // Records the confirmed sends as sent, in one store. Adapter's thread.
    void recordConfirmedSends();
    // A sign-out drops the library with what it still had to deliver: those rows stay "sending"
    // and are no longer this run's, so the next connect sends them again. Adapter's thread.
    void dropAwaitedSends();
    // The one upload worker, made and started at the first call (the adapter's thread only); none
    // once stopUploadWorker has run.
    UploadProject *uploadWorker();
    // The queued connections of the room and friend requests to their slots.
    void connectRoomAndFriendRequests();
    // Stores the profiles the server knows for the accounts (","-joined) as contacts; blocking.
    // The profiles in the server's order.
    QList<CONTACT_STRUCT> refreshProfiles(const QString &accounts);
    // A full room list, applied whatever the sign-in's flag says.
    void applyRoomList(const QString &json);

    // The connection reports of one library object; those of a replaced one are dropped.
    void connectedFrom(quint64 generation);
    void disconnectedFrom(quint64 generation);
    // Whether a report comes from the library object in use. The mutex is held.
    bool isCurrentLocked(quint64 generation, const char *report) const;
    // Resumes the history after uuid (or pulls the newest page without one) and asks for the
    // friend list. The mutex is held and the library object exists.
    void syncMessageLocked(const QString &uuid);
    void friendRequestListLocked(const QString &data);
    // Unregisters and frees a library object on a thread of its own, tracked until it ends. The mutex
    // is held; the thread is started and listed before this returns.
    void releaseLibrary(Message_lib *lib, ImLibReceiver *receiver, quint64 generation);

    // Sends queued from the pages, on the adapter's thread only. m_sendsInFlight counts those
    // emitted and not yet taken up (any thread); m_queuedSends those taken up and not yet stored;
    // m_storedSends those stored or being stored, in order, not yet published.
    struct OutgoingSend
    {
        SMS_STRUCT wire;
        int id = -1;
        bool stored = false;
    };
    QObject *m_sendInbox = nullptr;
    std::atomic<int> m_sendsInFlight {0};
    QVector<SMS_STRUCT> m_queuedSends;
    std::deque<std::shared_ptr<OutgoingSend>> m_storedSends;
    // The local statuses of published sends, recorded once the flush is over.
    QVector<QPair<QString, MSG_STATUS>> m_sendOutcomes;
    int m_storingSends = 0;
    bool m_publishingSends = false;
    // The uuids of this run's sends taken up and whose outcome is not recorded yet: rows "sending"
    // that this run is still working on, not left by an earlier one.
    QSet<QString> m_unsettledSends;
    // The stored sends the library took and the broker has not confirmed yet (adapter's thread).
    QSet<QString> m_awaitedSends;
    // Confirmed by the library's sending thread, not recorded yet; a record is posted when the
    // first one comes.
    QMutex m_confirmedMutex;
    QVector<QString> m_confirmedSends;

    // The imports of history pages ("historyImport"): each waits for the application server and
    // for the main thread, so the library's thread goes on meanwhile.
    std::unique_ptr<JobPool> m_historyImports;
    // The attachment upload worker, made at the first file message on the adapter's thread and
    // never deleted; stopped and joined at exit from the main thread. Both under m_uploadMutex,
    // which is never held across the join.
    UploadProject *upload_project = nullptr;
    bool m_uploadsStopped = false;
    QMutex m_uploadMutex;
    mutable QMutex mutex;
    Message_lib *im_lib = nullptr;
    // Forwards the callbacks of im_lib to the adapter; freed with it.
    ImLibReceiver *m_receiver = nullptr;
    // Counts the library objects made; the newest one's number.
    quint64 m_generation = 0;
    bool message_sdk_run = false;
    // Counts the sign-ins and sign-outs taken up, on the adapter's thread only. The user look-up of
    // a sign-in waits in a local event loop, where later sign-ins and sign-outs run: a sign-in
    // overtaken that way leaves the outcome to them.
    quint64 m_signInSerial = 0;
};
