#pragma once

#include "instant_message/CONTACT_STRUCT.h"
#include "instant_message/SMS_STRUCT.h"
#include "libchatwire/imenums.h"
#include "server_status/serverstatus.h"

#include <QList>
#include <QString>

class ContactUpdater;
class HttpTask;
class QThread;
class ThreadCallBack;

// The system's own names for the IM library's string and message-status types.
typedef QString KVR_STRING;
typedef MSG_STATUS MESSAGE_STATUS;

// The instant-messaging engine as the rest of the program sees it. Its request signals reach the
// engine's thread ("BackgroudThread"), its change signals tell the messaging pages what to reload,
// and its virtual slots are the engine operations with harmless defaults that the one concrete
// engine, KorvaneImSDK, overrides. Listed as "ImServer" among the server connections.
// Reached only through AbstractImSdkFactory::getAbstractImSDKInstace(); never destroyed.
class AbstractImSDK : public ServerStatus
{
    Q_OBJECT

public:
    explicit AbstractImSDK(QObject *parent = nullptr);
    ~AbstractImSDK() override;

    // The batch contact look-up and its thread; the thread is started per batch, never here.
    ContactUpdater *contactUpdater() const { return m_contactUpdater; }
    QThread *contactUpdaterThread() const { return m_contactUpdaterThread; }
    // The queue of received-file downloads, on the shared background thread.
    HttpTask *downloadTask() const { return m_httpTask; }
    QThread *backgroundThread() const { return m_backgroundThread; }

    // Drops the operation-log reports still queued and waits, at most msecs, for those under way
    // (abstractimsdksendlog.cpp). True when none is left running. Run at application exit.
    static bool waitForSendLogs(int msecs = 30000);

public slots:
    // Stores an outgoing message and has it reported to the server's operation log; the new
    // message id, -1 when nothing was stored. The report runs on a small pool, never waited for.
    virtual int sendTextMessageTo(SMS_STRUCT sms);
    // Reports one sent message to the server's operation log; blocks for two HTTP requests.
    virtual void writSmsLog(SMS_STRUCT sms);
    // Progress of an attachment upload for the message with id index; state 4 finished, 5 failed.
    virtual void uploadProgresSlot(int index, int state, int percent, SMS_STRUCT sms);
    virtual void sendLocation(QString uid, const QString &lat, const QString &longt);
    virtual bool modifyMessageStatus(const QString &uuid, MSG_STATUS status);
    virtual void createMucRoom(const QString &room_uuid, const QString &roomName, QString invites, ROOM_TYPE type);
    virtual bool destoryRoom(const QString &roomName);
    virtual bool inviteToRoom(const QString &roomName, const QString &invites);
    virtual bool kickFromRoom(const QString &roomName, const QString &memberID);
    virtual void setRoomHumanName(const QString &roomName, const QString &newName);
    virtual bool modifyRoomType(KVR_STRING jid, ROOM_TYPE type);
    virtual void addContactToBook(const QString &name, const QString &phones);
    // The peer reads the body as a JSON object, so a request without one sends an empty object.
    virtual bool remoteDesktopControl(QString to, QString body = QStringLiteral("{}"));
    virtual bool remoteDesktopBeControl(QString to, QString body = QStringLiteral("{}"));
    virtual bool remoteDesktopControlReply(QString to, QString body);
    virtual bool remoteDesktopBeControlReply(QString to, QString body);

    // The emoticon table, looked up afresh for each call.
    QString getEmotionUrl(QString name);
    QString getEmotionName(QString url);

signals:
    void requstLocationSig();
    void messageGroupChanged(int groupID);
    void contactListChanged();
    void friendListChanged();
    void friendApplyListChanged();
    void callrecordListChanged();
    void deviceStatusChanged(int type, QString msg);
    void messageListChanged(int groupid, QList<int> msgIdList);
    void messageGroupIdChanged(int msgId);
    void newImMessageRecieved(QString addr, QString msgBody, QString to);
    void createRoomStatus(QString uuid, QString name, bool success);
    void createRoomSuccess(QString newRoomId, QString newRoomName, QString newRoomCreate);
    bool sendReadMessageSignal(QString uuid, QString to, QString text, bool isGroup);
    bool sendTextMessageToSignal(SMS_STRUCT sms);
    void sendLocationSignal(QString uid, QString lat, QString longt);
    bool friendRequestListSignal(QString data);
    void addFriendAboutMessage(int type, QString from, QString to, QString body);
    void sendStatus(int type, bool isSucc);
    void addFriendSignal(QString from, QString to, QString body);
    void deleteFriendSignal(QString from, QString to);
    void agreeFriendSignal(QString from, QString to, QString body, bool agree);
    void setFriendPropotieSignal(QString from, QString to, QString body);
    void getReadMessagePersonSig(QString message_uuid, ThreadCallBack *f);
    void messagePercentChanged(int message_id, int percent);
    void audioRecieve(QString url);
    void imRoomNewMemberJoined(QString room_full_url);
    void addNewContactSignal(CONTACT_STRUCT contactinfo);
    void delFriendSignal(CONTACT_STRUCT contactinfo);
    void inviteRequestChangedSignal();
    void groupListChanged();
    void initDb();
    void createConferenceHeadImageSignal(int conference_id, QString members);
    void createMucRoomSignal(QString room_uuid, QString roomName, QString invites, ROOM_TYPE type);
    bool destoryRoomSignal(QString roomName);
    bool inviteToRoomSignal(QString roomName, QString invites);
    bool kickFromRoomSignal(QString roomName, QString memberID);
    void setRoomHumanNameSignal(QString roomName, QString newName);
    bool modifyRoomTypeSignal(QString jid, ROOM_TYPE type);
    bool modifyMessageStatusSignal(QString uuid, MESSAGE_STATUS status);
    void deleteSmsBySomeMessage_idSignal(QList<int> msgIdList);
    void deleteSmsBygroup_idSignal(QList<int> groupid);
    void remoteDesktopControlRequestSignal(QString from, QString to, QString body);
    void remoteDesktopControlResponseSignal(QString from, QString to, QString body);
    void remoteDesktopBeControlRequestSignal(QString from, QString to, QString body);
    void remoteDesktopBeControlResponseSignal(QString from, QString to, QString body);
    void pullHistoryMessageLeftSignal(int start, int count);

private:
    ContactUpdater *m_contactUpdater = nullptr;
    QThread *m_contactUpdaterThread = nullptr;
    HttpTask *m_httpTask = nullptr;
    QThread *m_backgroundThread = nullptr;
};
