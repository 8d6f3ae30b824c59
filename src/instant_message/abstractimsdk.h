#pragma once

#include "dav/uploadproject.h"
#include "instant_message/CALLRECORD_STRUCT.h"
#include "instant_message/CONTACT_STRUCT.h"
#include "instant_message/FRIEND_STRUCT.h"
#include "instant_message/SMS_STRUCT.h"
#include "libchatwire/imenums.h"
#include "server_status/serverstatus.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class ContactUpdater;
class DataBase;
class HttpTask;
class JobPool;
class OSProduct;
class QThread;
class SyncPointWriter;
class ThreadCallBack;
class WorkerThread;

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

    // The batch contact look-up and its worker ("contactUpdaterThread"), which runs one pass per
    // batch of numbers that is due.
    ContactUpdater *contactUpdater() const { return m_contactUpdater; }
    QThread *contactUpdaterThread() const;
    // True while a pass is queued or under way.
    bool contactUpdateRunning() const { return m_contactPasses.load() > 0; }
    // At application exit, after the engine's own jobs: drops the queued operation-log reports and
    // waits for those under way, then ends the contact look-up (a pass stops after its request
    // under way) and joins its worker. The main thread keeps serving events meanwhile.
    void stopWorkers();
    // The queue of received-file downloads, on the shared background thread.
    HttpTask *downloadTask() const { return m_httpTask; }
    QThread *backgroundThread() const { return m_backgroundThread; }

    // The file in the user's folder that holds the uuid of the last message received from the
    // service: the next connect asks for what came after it.
    static QString syncUuidFile();
    // The writer that takes the sync point's writes off the thread that moves it, or none (each
    // point is then written in place). Before a writer goes, the point still waiting for its
    // interval is handed to it; called on the main thread.
    static void setSyncPointWriter(SyncPointWriter *writer);
    // What is stored and shown in place of a message above the user's security level.
    static QString restrictedMessageNotice();
    // Waits, serving the caller's events, until no operation-log report is queued or under way
    // (abstractimsdksendlog.cpp); gives up once msecs pass with no report finished. True when none
    // is left.
    static bool waitForSendLogs(int msecs = 30000);

    // Conversations, friends, contacts, rooms, call records and avatars in the user's database
    // (abstractimsdkbookkeeping.cpp). The plain ones hand their arguments to the store operation of
    // the same meaning and return its answer.
    QStringList getFriendList();
    QStringList getReadMessagePerson(const QString &uuid);
    bool findApplyList(const QString &id);
    bool isFrined(const QString &id);
    int findUnreadAddFriendMessageCount();
    void setAddFriendMessageReadStatus(const QString &id, bool read, bool all);
    int getGroupidByaddress(const QString &address, bool flag);
    int getidByphone(const QString &number);
    bool selectUnreadsms(const int &groupId, int &count, bool flag);
    bool getTopchatorStatus(int kind, int groupId);
    bool getTopchatorStatusbynumber(int kind, const QString &address);
    int getIndexIncontact(char letter, int kind);
    bool setTopchatorSmsNoteStatus(int kind, int groupId, int value);
    int getUnreadCount();
    int getUnreadCallCount();
    bool delCallRecord(const QString &number, const QString &day, const int &state);
    bool delCallRecord(const QString &number, const QString &startTime);
    bool delCallRecord(const QString &number);
    // A statement the program itself composed, values bound; the first row as 24 texts.
    QStringList getPersonal(const QString &sql, const QVariantList &values = {});
    bool insertCorporateData(const QString &name, const QString &phone, const QString &address);
    QString getCorporateData(const QString &number);
    QString getGroupNameOfID(const QString &roomId);
    void updateGroupname(const QString &roomId, const QString &name);
    QStringList getMemberListOfName(const QString &room);
    QStringList getMemberListOfName2(const QString &room);
    bool deleteInviteRequest(int id);
    bool imServiceMucroomRefresh(const QString &room, const QString &name, bool active, int type, DataBase *database,
                                 const QString &joinTime);
    bool deleteRoomMember(const QString &room, const QString &member, DataBase *database);
    bool exist_in_message_group(const QString &room, const QString &member);
    bool updateMessageStatus(const QString &uuid, MSG_STATUS status);
    QMap<QString, int> getUnreadSms(int groupId);
    QStringList getAllSms(int groupId);
    QString getUuidByMessageId(const int &messageId);
    bool updateCallrecordStatu(const QString &number, const QString &startTime);
    bool updateCallrecordStatuunread(const QString &number, const int &state);
    bool updateCallrecordEndTime(const QString &number, const QString &startTime, const QString &endTime);
    bool updateCallrecordEndTime2(const QString &uuid, const QString &endTime);

    // False, and nothing changed, when the conversation has nothing unread.
    bool updateUnreadsms(const int &groupId);
    bool initNotice(SMS_STRUCT notice);
    // done runs on the main thread once the change is written.
    bool updateCallrecordConnectedStatu(const QString &uuid, unsigned char state, std::function<void()> done);
    // Looks the numbers up on the server (blocking) and refreshes the stored contact from the answer.
    bool UpdateContact(QString nickName, QString name, QString phones, QString sip, QString id);
    // Imports the platform's address book when a read is due (or forced).
    bool contactsStartUpdate(bool force);
    // One pass of the batch look-up over these numbers, on "contactUpdaterThread".
    void updateContacts(const QMap<QString, QString> &phones);
    // A pass over the numbers set last, unless one is queued already (it takes them when it begins).
    void startContactPass();
    // Stores a member of a refreshed room; true when it was new. A new member that is to be
    // announced is looked up on the server (blocking) and reported as joined.
    bool imRoomMembersRefresh(QString room, QString member, QString memberName, bool active, int memberType,
                              DataBase *database, bool announce);
    // Composed on this object's thread.
    void updateConferenceHeadImage(int conferenceId, QString members);
    QByteArray cutImage(const int &x, const int &y, const int &width, const int &height, const QString &file,
                        const int &screenWidth, const int &screenHeight, bool isTemp);
    // The rows of a statement the program itself composed; none, without touching the database,
    // for an empty one.
    QVector<QSqlRecord> execQuery(DataBase &db, QString sql);

    // As sendTextMessageTo for several messages in order, stored in one commit; their ids in the
    // same order. The records take the stored form, as sendTextMessageTo's copy does.
    QVector<int> sendTextMessagesTo(QVector<SMS_STRUCT> &messages);

public slots:
    // Stores an outgoing message and has it reported to the server's operation log; the new
    // message id, -1 when nothing was stored. The report runs on a small pool, never waited for.
    virtual int sendTextMessageTo(SMS_STRUCT sms);
    // Reports one sent message to the server's operation log; blocks for two HTTP requests.
    virtual void writSmsLog(SMS_STRUCT sms);
    // Progress of an attachment upload for the message with id index; state 4 finished, 5 failed.
    virtual void uploadProgresSlot(int index, UploadProject::state state, int percent, SMS_STRUCT sms);
    virtual void sendLocation(QString uid, const QString &lat, const QString &longt);
    virtual bool modifyMessageStatus(const QString &uuid, MSG_STATUS status);
    virtual void createMucRoom(const QString &room_uuid, const QString &roomName, QString invites, ROOM_TYPE type);
    virtual bool destoryRoom(const QString &roomName);
    virtual bool inviteToRoom(const QString &roomName, const QString &invites);
    virtual bool kickFromRoom(const QString &roomName, const QString &memberID);
    virtual void setRoomHumanName(const QString &roomName, const QString &newName);
    virtual bool modifyRoomType(KVR_STRING jid, ROOM_TYPE type);
    // Stores one message received live. True when it was handled: stored, or dropped as the echo of
    // what the user sent from elsewhere. Any thread; waits for the main thread's store.
    virtual bool messageRecieved(SMS_STRUCT sms, DataBase *database);
    // A read receipt (status below 2) or a status change the service reports for a stored message.
    virtual void modifyMessageClientStatus(const KVR_STRING &modifier, const KVR_STRING &uuid, MSG_STATUS status);
    // Stores one page of history as one transaction and asks for the next page. Always true.
    virtual bool historyMessageRecieved(const QByteArray &ba);
    virtual void addContactToBook(const QString &name, const QString &phones);
    // The peer reads the body as a JSON object, so a request without one sends an empty object.
    virtual bool remoteDesktopControl(QString to, QString body = QStringLiteral("{}"));
    virtual bool remoteDesktopBeControl(QString to, QString body = QStringLiteral("{}"));
    virtual bool remoteDesktopControlReply(QString to, QString body);
    virtual bool remoteDesktopBeControlReply(QString to, QString body);
    virtual bool updateMessageProgress(int message_id, int percent);

    // The facade's remote-desktop requests and answers, stored as chat rows.
    void insertRemoteMessageRecieved(QString from, QString to, QString body, bool controlMe);
    void insertRemoteMessageSend(QString from, QString to, QString body, bool controlMe);

    // The emoticon table, looked up afresh for each call.
    QString getEmotionUrl(QString name);
    QString getEmotionName(QString url);

    // Bookkeeping reached as slots.
    virtual bool addFriendAboutMessageRecieved(int type, const KVR_STRING &from, const KVR_STRING &to,
                                               const KVR_STRING &body);
    virtual bool addContact(CONTACT_STRUCT contactinfo);
    virtual bool delFriend(CONTACT_STRUCT contactinfo);
    virtual bool insertCallrecord(CALLRECORD_STRUCT callinfo);
    virtual int getGroupType(const QString &id);
    virtual void deleteSmsBySomeMessage_idSlot(QList<int> msgIdList);
    virtual void deleteSmsBygroup_idSlot(const QList<int> &groupid);
    void updateSIPContacts(QString phone, QString sipID, QString picname, QString name, QString nickName, QString sex);
    QString getName(const QString &number);
    QString getFriendName(const QString &number);
    int getFriendstatus(const QString &number);
    QString getPhone(const QString &name);
    bool isContact(const QString &number);
    QString getSipNumber(const QString &number);
    QByteArray getHeadByphoneNum(const QString &number); // UTF-8
    QByteArray getHeadByGroupName(const QString &roomId); // UTF-8
    void updateLocalRoomType(const QString &room, int type);
    void imServiceRefreshBegin(DataBase *database = nullptr);
    void imServiceRefreshEnd(int state = 0, QString url = QString(), QString memberId = QString());
    void imRoomMembersRefreshBegin(const QString &room, DataBase *database = nullptr);
    void imRoomMembersRefreshEnd(const QString &room, DataBase *database = nullptr);
    void createGroupHead(QString full_url, QStringList memberList);
    // The avatars of several rooms (room address, plain member ids): one look-up of the pictures
    // not at hand and one store of the paths for all of them.
    void createGroupHeads(const QVector<QPair<QString, QStringList>> &rooms);
    bool isLocalPhone(const QString &number, const QString &areaCode);
    // The signed-in user's database: the template copied when there is none, then opened.
    void initUserDB();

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

private slots:
    void getLocalContacts(QList<CONTACT_STRUCT> localContacts);
    void createConferenceHeadImageSlot(int conference_id, QString members);

private:
    // fromService: the message came from the IM service, so its uuid is a point of the service's
    // history that the next connect may resume after.
    bool storeReceivedMessage(SMS_STRUCT sms, bool fromService);

protected:
    // historyMessageRecieved, calling whenStored once the page's rows are committed (or the page
    // was found unstorable), before its attachments and peers are fetched: a caller that must not
    // let the page go before it is stored waits for that, not for the fetches.
    bool importHistoryPage(const QByteArray &ba, const std::function<void()> &whenStored);
    // The contacts a server look-up answered, into the cache and the store.
    void storeLookedUpContacts(const QList<CONTACT_STRUCT> &found);

private:
    void connectBookkeeping();

    OSProduct *m_osProduct = nullptr;
    ContactUpdater *m_contactUpdater = nullptr;
    std::unique_ptr<WorkerThread> m_contactUpdaterWorker;
    std::atomic<int> m_contactPasses {0};
    std::atomic<bool> m_contactPassQueued {false};
    // The operation-log reports of sent messages ("imSendLog"). A bulk invitation sends hundreds
    // of messages in a burst; a few threads keep the reports flowing without a thread per message.
    std::unique_ptr<JobPool> m_sendLogs;
    // Starts the report of one stored message on m_sendLogs.
    void postSendLog(const SMS_STRUCT &sms);
    HttpTask *m_httpTask = nullptr;
    QThread *m_backgroundThread = nullptr;
};
