#pragma once

#include "database/SqlQueryModel.h"
#include "libchatwire/imenums.h"
#include "model/companycontactgrouplistmodel.h"
#include "model/companycontactlistmodel.h"
#include "pluginmanager/tavmodinterface.h"

#include <QJSValue>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class AbstractImSDK;
class CompanyContactManager;
class JobPool;
class StoreReader;
class NumberHeadIndex;
class QDate;
class QJsonObject;
class RemoteDesktopExchanges;
class QTimerEvent;
struct SMS_STRUCT;

// The one QML object through which the pages reach chats, conversations, contacts, friends, rooms,
// call records, calendar entries and notices. main.qml creates it once ("instanceMessage"); it
// holds the SQL list models the views show and resets them at every sign-in (initThis). It lives
// on the main thread; the web-server module reaches it through the free functions at the end.
//
// It is also the module "im" of the module host, through which local programs start the two
// remote-desktop requests. The host keeps a module for the life of the process while QML deletes
// the facade, so what is registered is imModule(), which forwards to the facade while it exists.
class InstanceMessage : public QObject, public TavModInterface
{
    Q_OBJECT

    Q_PROPERTY(SqlQueryModel *gourpList READ getGourpList WRITE setGourpList NOTIFY groupListChanged)
    Q_PROPERTY(CompanyContactListModel *companyContactListModel READ getCompanyContactListModel NOTIFY
                   CompanyContactListModelChangedSignal)
    Q_PROPERTY(CompanyContactGroupListModel *companyContactGroupListModel READ getCompanyContactGroupListModel NOTIFY
                   companyContactGroupListModelChangedSignal)
    Q_PROPERTY(SqlQueryModel *memberList READ getMemberList WRITE setMemberList NOTIFY memberListChanged)
    Q_PROPERTY(SqlQueryModel *messageList READ getMessageList WRITE setMessageList NOTIFY messageListChanged)
    Q_PROPERTY(SqlQueryModel *contactList READ getContactList WRITE setContactList NOTIFY contactListChanged)
    Q_PROPERTY(SqlQueryModel *AppContacts READ getAppContacts WRITE setAppContacts NOTIFY appContactsChanged)
    Q_PROPERTY(SqlQueryModel *ApppcContacts READ getApppcContacts WRITE setApppcContacts NOTIFY apppcContactsChanged)
    Q_PROPERTY(SqlQueryModel *LocalContactList READ getLocalContactList WRITE setLocalContactList NOTIFY
                   LocalContactListChanged)
    Q_PROPERTY(
        SqlQueryModel *callrecordList READ getCallrecordList WRITE setCallrecordList NOTIFY callrecordListChanged)
    Q_PROPERTY(SqlQueryModel *matchInputContactList READ getMatchInputContactList WRITE setMatchInputContactList)
    Q_PROPERTY(QString searchPhone READ getSearchPhone WRITE setSearchPhone)
    Q_PROPERTY(SqlQueryModel *personInfoRecordList READ getPersonInfoRecordList WRITE setPersonInfoRecordList)
    Q_PROPERTY(int filterMsgGroupID READ getFilterMsgGroupID WRITE setFilterMsgGroupID)
    Q_PROPERTY(int unreadCount READ getUnreadCount WRITE setUnreadCount NOTIFY unreadCountChanged)
    Q_PROPERTY(int unreadCallCount READ getUnreadCallCount WRITE setUnreadCallCount NOTIFY unreadCallCountChanged)
    Q_PROPERTY(QString matchPhone READ getMatchPhone WRITE setMatchPhone)
    Q_PROPERTY(SqlQueryModel *phoneCallRecordList READ getPhoneCallRecordList WRITE setPhoneCallRecordList)
    Q_PROPERTY(SqlQueryModel *searchLocalContactList READ getSearchLocalContactList WRITE setSearchLocalContactList)
    Q_PROPERTY(SqlQueryModel *searchPcLocalContactList READ getSearchPcLocalContactList WRITE
                   setSearchPcLocalContactList NOTIFY searchPcLocalContactListChanged)
    Q_PROPERTY(SqlQueryModel *searchLocalGroupList READ getSearchLocalGroupList WRITE setSearchLocalGroupList NOTIFY
                   searchLocalGroupListChanged)
    Q_PROPERTY(SqlQueryModel *searchAppContactList READ getSearchAppContactList WRITE setSearchAppContactList)
    Q_PROPERTY(SqlQueryModel *searchFriendList READ getSearchFriendList WRITE setSearchFriendList NOTIFY
                   searchFriendListChanged)
    Q_PROPERTY(SqlQueryModel *searchLocalRecordList READ getSearchLocalRecordList WRITE setSearchLocalRecordList)
    Q_PROPERTY(SqlQueryModel *searchLocalmessageList READ getSearchLocalmessageList WRITE setSearchLocalmessageList)
    Q_PROPERTY(SqlQueryModel *searchmessageList READ getSearchmessagesubList WRITE setSearchmessagesubList NOTIFY
                   SearchmessageListChanged)
    Q_PROPERTY(SqlQueryModel *searchNameOfmsgList READ getSearchNameOfmsgList WRITE setSearchNameOfmsgList NOTIFY
                   SearchNameOfmsgListChanged)
    Q_PROPERTY(SqlQueryModel *searchNameOfmsgLists READ getSearchNameOfmsgLists WRITE setSearchNameOfmsgLists NOTIFY
                   SearchNameOfmsgListsChanged)
    Q_PROPERTY(SqlQueryModel *searcMemberOfMsgLists READ getSearcMemberOfMsgLists WRITE setSearcMemberOfMsgLists NOTIFY
                   searcMemberOfMsgListsChanged)
    Q_PROPERTY(SqlQueryModel *searchNameOfmsgListss READ getSearchNameOfmsgListss WRITE setSearchNameOfmsgListss NOTIFY
                   SearchNameOfmsgListssChanged)
    Q_PROPERTY(SqlQueryModel *searchallmessageList READ getSearchAllMessageLsit WRITE setSearchallmessageList NOTIFY
                   SearchallmessageListChanged)
    Q_PROPERTY(
        SqlQueryModel *searchFileList READ getSearchFileList WRITE setSearchFileList NOTIFY SearchFileListChanged)
    Q_PROPERTY(
        SqlQueryModel *searchImageList READ getSearchImageList WRITE setSearchImageList NOTIFY SearchImageListChanged)
    Q_PROPERTY(SqlQueryModel *FrequentContacts READ getFrequentContacts WRITE setFrequentContacts NOTIFY
                   FrequentContactsChanged)
    Q_PROPERTY(SqlQueryModel *IdIngroupList READ getIdIngroupList WRITE setIdIngroupList NOTIFY IdIngroupListChanged)
    Q_PROPERTY(SqlQueryModel *FriendList READ getFriendList WRITE setFriendList NOTIFY friendListChanged)
    Q_PROPERTY(
        SqlQueryModel *FriendListAcceptDecSort READ getFriendListAcceptDecSort NOTIFY FriendListAcceptDecSortChanged)
    Q_PROPERTY(
        SqlQueryModel *FriendApplyList READ getFriendApplyList WRITE setFriendApplyList NOTIFY FriendApplyListChanged)
    Q_PROPERTY(SqlQueryModel *FrequentAppContacts READ getFrequentAppContacts WRITE setFrequentAppContacts NOTIFY
                   FrequentAppContactsChanged)
    Q_PROPERTY(SqlQueryModel *allGroupList READ getAllGroupList WRITE setAllGroupList NOTIFY allGroupListChanged)
    Q_PROPERTY(SqlQueryModel *calendarList READ getcalendarList WRITE setcalendarList NOTIFY calendarListChanged)

public:
    enum FilterGroupID {
        GROUPID_WAITING = -2,
        GROUPID_NOT_SET = -1,
    };
    Q_ENUM(FilterGroupID)

    enum MessageType {
        INIT = 0,
        TEXT = 1,
        AUDIO = 2,
        IMAGE = 3,
        MESSAGE_FILE = 4,
        LIVE_SAHRE = 5,
        NOTICE_SINGLE = 6,
        NOTICE_ALL = 7,
        MESSAGE_AT = 8,
        GROUP_KICK = 9,
        SINGLE_CALL_RECORD = 10,
        REMOTE_DESKTOP = 11,
        CREATE_WHITEBOARD = 12,
        SHAR_CALENDAR = 13,
        SHAR_CONFERENCE = 14,
        GROUP_CREATE = 15,
        GROUP_INVITE = 16,
    };
    Q_ENUM(MessageType)

    enum MessageStatu {
        SMS_UNREAD = 0,
        SMS_READED = 1,
        SMS_REVOKE = 2,
        SMS_REMOVE = 3,
        SMS_NOT_SEND = 10,
        SMS_SENDING = 11,
        SMS_SENT = 12,
        SMS_SEND_ERROR = 13,
    };
    Q_ENUM(MessageStatu)

    explicit InstanceMessage(QObject *parent = nullptr);
    ~InstanceMessage() override;

    // The object QML created; null before that and after it is gone. Other threads read it only
    // through withInstance.
    static InstanceMessage *getInstance();
    // Runs fn with the facade while it exists, so that it cannot go away meanwhile; false, fn not
    // run, when there is none.
    template<typename Fn> static bool withInstance(Fn fn)
    {
        QMutexLocker lock(&s_instanceMutex);
        if (!_instance)
            return false;
        fn(_instance);
        return true;
    }

    // The per-sign-in reset, called by the login page after each successful sign-in.
    Q_INVOKABLE void initThis();

    // Remote desktop over chat (instancemessage_remotedesktop.cpp). A request to the peer, answered
    // once: control of the peer's desktop, or the offer of this one. Answers are taken only from the
    // peer of an open request of their kind, within the answer window.
    //
    // Sends a be-controlled request with an empty body, without a chat row or projector.
    Q_INVOKABLE bool remoteDesktopBeControl(QString to);
    // How long a request waits for its answer, and a received be-controlled request for the user's;
    // also how long a box put to the user stays open. The chat view offers its buttons as long.
    static constexpr int kRemoteDesktopAnswerWindowMs = 60000;
    static int remoteDesktopAnswerWindow();
    // Test seam: a shorter window.
    static void setRemoteDesktopAnswerWindow(int msecs);

    // Module "im". Both run on the caller's thread (web-server workers, the main thread).
    ModConfig getModConfig() override;
    bool commandMod(void *in, unsigned long inLen, void *out, unsigned long *outLen) override;
    // What SdkInterface registers as module "im": lives as long as the process, reaches the facade
    // only while it exists and answers false without it.
    static TavModInterface *imModule();
    // The module's description and its command (the request object), shared by both.
    static ModConfig imModConfig();
    static bool runImCommand(const QJsonObject &request);

    // Sending (instancemessage_send.cpp). The operations build the outgoing record and hand it to
    // the IM adapter; none waits for the network. False, with nothing sent, for a room the user is
    // not a member of.
    Q_INVOKABLE bool sendTextMessageTo(QString destAddr, QString body, int message_type, QString remote_file_name,
                                       bool grouptalk, int level = 5);
    Q_INVOKABLE bool sendTextMessageTo2(QString destAddr, QString body, int message_type, QString remote_file_name,
                                        bool grouptalk, QString sendtime, int level = 5);
    Q_INVOKABLE bool sharCalendarto(QString destAddr, int message_type, bool grouptalk, QString title,
                                    QString type_text, QString start_time, QString end_time, QString date,
                                    QString hour_minute, QString describe);
    Q_INVOKABLE bool sharMeetingto(QString destAddr, int message_type, bool grouptalk, QString creater, QString title,
                                   int meeting_type, QString id, QString pwd, QString start_time);
    // Sends text as TEXT to every number, then to every room the user is a member of, and reloads
    // the conversation list; in the background (instancemessage_invite.cpp).
    Q_INVOKABLE void sendInviteMessageTo(QString text, QStringList phoneList, QStringList groupList);
    Q_INVOKABLE void sendLocation(QString uid, QString lat, QString longt);
    Q_INVOKABLE void sendReadMessage(QString uuid, QString to, QString text, bool isGroup);
    Q_INVOKABLE bool exist_in_message_room(bool grouptalk, QString destAddr);
    // Whether the room (its id, without the domain) was dissolved by its creator.
    Q_INVOKABLE bool roomDissolved(QString roomId);
    Q_INVOKABLE bool updateMessageStatus(QString uuid, MessageStatu statu = SMS_READED);
    Q_INVOKABLE bool deleteSmsBymessage_id(int messageid);
    Q_INVOKABLE bool deleteSmsBygroup_id(QList<int> groupid);
    Q_INVOKABLE void getReadMessagePerson(QString message_uuid, QJSValue jsCallBack);
    Q_INVOKABLE QString getUUID();
    // A new message uuid: a braceless random UUID followed by the local time as "yyMMddhhmmss".
    static QString newMessageUuid();
    // Friends and rooms (instancemessage_friends.cpp). Friend requests, answers and deletions wait
    // up to 3 s for the engine's result; the other commands return at once.
    Q_INVOKABLE void friendRequestList(QString data);
    Q_INVOKABLE bool addFriend(QString from, QString to, QString body);
    Q_INVOKABLE bool deleteFriend(QString from, QString to);
    Q_INVOKABLE bool agreeFriend(QString from, QString to, QString body, bool agree);
    Q_INVOKABLE bool setFriendPropotie(QString from, QString to, QString body);
    Q_INVOKABLE bool isFriend(QString id);
    Q_INVOKABLE bool findApplyList(QString id);
    Q_INVOKABLE int findUnreadAddFriendMessageCount();
    Q_INVOKABLE void setAddFriendMessageReadStatus(QString frindId, bool isRead, bool setAll = false);
    Q_INVOKABLE void deleteInviteRequest(int id);
    Q_INVOKABLE void createMucRoom(QString roomuuid, QString roomName, QStringList invites, int type);
    Q_INVOKABLE void createMucRoom(QString roomName, QStringList invites, int type = 0);
    Q_INVOKABLE void createMucRoom(QStringList invites, int type = 0);
    Q_INVOKABLE bool destoryRoom(QString roomName);
    Q_INVOKABLE bool inviteToRoom(QString roomName, QString invites);
    Q_INVOKABLE bool kickFromRoom(QString roomName, QString memberID);
    Q_INVOKABLE void setRoomHumanName(QString roomName, QString newName);
    Q_INVOKABLE void modifyRoomType(QString jid, ROOM_TYPE type);
    Q_INVOKABLE int getGroupType(QString id);
    // Renames the room here only and re-reads its conversation row.
    Q_INVOKABLE void updateGroupNmae(QString url_id, QString newgroupname);

    // Notices (instancemessage_notice.cpp): every notice, sent or received, lives in the
    // conversation of this address.
    Q_INVOKABLE QString getNoticeNumber();
    // The body of the welcome notice for an application of that name.
    static QString welcomeNoticeText(const QString &appName);

    // Unread counts and conversation flags (instancemessage_unread.cpp). The setters ignore their
    // argument and recount from the database.
    void setUnreadCount(int);
    void setUnreadCallCount(int);
    Q_INVOKABLE int getUnreadCountByGroup(int groupId);
    Q_INVOKABLE int getUnreadCountByAddress(QString addr, bool isSuperHig = false);
    Q_INVOKABLE int getGroupidByaddress(QString addr, bool isSuperHig = false);
    Q_INVOKABLE int getGroupidInModel(int index);
    Q_INVOKABLE QString getSms_addressInModel(int index);
    Q_INVOKABLE int getGroupidWithName(QString index);
    Q_INVOKABLE int getIndexBycontact(QString serchValue, int sip = 0);
    Q_INVOKABLE bool getTopchatorStatus(int model, int groupid);
    Q_INVOKABLE bool getTopchatorStatusbynumber(int model, QString number);
    Q_INVOKABLE bool setTopchatorSmsNoteStatus(int mode, int groupid, int SetValue);
    // Marks the conversation read, locally and towards the senders, on the job pool; true at once.
    Q_INVOKABLE bool updateUnreadsms(int groupid);
    Q_INVOKABLE QString getGroupNameOfID(QString id);

    Q_INVOKABLE void entryPttPage();
    Q_INVOKABLE void exitPttPage(int index, int count);
    Q_INVOKABLE void refreshMeetingList();
    Q_INVOKABLE void refreshMeetingMember();
    Q_INVOKABLE void refreshPttList();
    Q_INVOKABLE void refreshPttMember();

    // The lists' queries (instancemessagelists.cpp). Each runs on the GUI thread; callers on other
    // threads wait for it, except where it is posted. The notify signal follows the new rows.
    void setFilterMsgGroupID(int id);
    void setMatchPhone(QString phone);
    void reloadMessageList();
    void reloadGroupList();
    void reloadContactList();
    void reloadAppContacts();
    void reloadApppcContacts();
    void reloadLocalContactList(); // posted
    void reloadFrequentContacts();
    void reloadFrequentAppContacts();
    void reloadFriendApplyList();
    void reloadCallrecordList2(bool async);
    Q_INVOKABLE void reloadFriendList();
    Q_INVOKABLE void reloadMyCalendar();
    Q_INVOKABLE void reloadMessageList_page(int groupID);
    Q_INVOKABLE void getMemberListOfName(QString name);
    Q_INVOKABLE void setpersonInfoRecordList(QString phone);

public slots:
    // Remote desktop over chat, called by the chat page and its request and status windows.
    // Connects the IM interface's four remote-desktop signals once, however often called.
    void remoteDesktopInit();
    void remoteDesktopControlRequestSlot(QString from, QString to, QString body);
    void remoteDesktopControlResponseSlot(QString from, QString to, QString body);
    void remoteDesktopBeControlRequestSlot(QString from, QString to, QString body);
    void remoteDesktopBeControlResponseSlot(QString from, QString to, QString body);
    // controlMe false asks to control the peer `to`; true offers the own desktop (starts the projector).
    void sendRemoteDesktopRequestFun(bool controlMe, QString from, QString to);
    // Answers the request of `to`; jsonBody is the request as signalled or as its chat row holds it.
    void sendRemoteDesktopResponseFun(bool controlMe, QString from, QString to, QString jsonBody, bool agreed);
    void stopCurrentRemoteDesktop();
    void stopCurrentRender();

    // Stores the local welcome notice of a first registration; nothing goes over the network.
    bool initNotice();
    // Sends a notice: sendType 0 to each number of the comma-separated list, 1 to everybody.
    bool sendNoticeTo(QString phoneList, int sendType, QString title);

    void reloadAllGroupList();
    void reloadCallrecordListSlot();
    // The IM interface's change notices, answered with single-row refreshes where they can be.
    void messageListChangedSlot(int groupid, QList<int> msgIdList);
    void messageGroupChangedSlot(int groupID);
    void messagePercentChangedSlot(int message_id, int percent);
    void messageContactChangedSlot();
    void messageAppContactChangedSlot();
    void messageLocalContactChangedSlot();
    void FrequentContactsSlot();
    void FrequentAppContactsSlot();
    void FriendListSlot();
    void FriendApplyListSlot();

public:
    // The company directory: the pages fetch each level and hand the answer in here.
    // False when the answer is no JSON object.
    Q_INVOKABLE bool reloadCompanyContactListModel(QString data);
    // The same for the pages: a level of thousands of people is read on the facade's jobs, and the
    // stored heads of its people on the search reader, so the window never waits for either; the
    // main thread shows the rows (a large level in parts), then companyContactListRead says whether
    // the answer was readable. An answer still being read when the next comes is dropped.
    Q_INVOKABLE void readCompanyContactAnswer(QString data);
    Q_INVOKABLE void loadDataToGroupModel(int groupId, QString groupName);
    // Keeps the breadcrumb's first index entries.
    Q_INVOKABLE void removeDataFromGroupModel(int index);

    void macShowWindow();
    void webOpenPage(QString page);
    void webOpenMeetingPage();
    void webOpenUrl(QString url);
    void webOpenRepository();
    void webOpenChart(QString name, QString number);

    // Searches: each fills its list from the per-user database (instancemessage_search.cpp).
    Q_INVOKABLE void getSearchContactList(QString serchValue);
    Q_INVOKABLE void getSearchPCLocalContactList(QString serchValue);
    Q_INVOKABLE void getSearchContactFriendList(QString serchValue);
    Q_INVOKABLE void getSearchIdIngroupList(QString name, QString value);
    Q_INVOKABLE void getSearchGroupList(QString serchValue);
    Q_INVOKABLE void getSearchmessageList(QString serchValue);
    Q_INVOKABLE void getSearchMsgList(QString searchValue, int groupid);
    Q_INVOKABLE void getSearchNameOfList(QString value, int model);
    Q_INVOKABLE void getSearchMemberOfMsgList(QString value);
    Q_INVOKABLE void getSeachAllMessageList(int groupid);
    Q_INVOKABLE void getSearchFile(QString searchValue);
    Q_INVOKABLE void getSearchRecordList(QString serchValue);
    Q_INVOKABLE void getSearchImage(QString searchValue);
    Q_INVOKABLE void search(QString inputStr);
    void setSearchPhone(QString phone);
    // The text with "\", "%" and "_" escaped by "\", for a LIKE pattern with escape '\'.
    static QString escapeLikeText(const QString &text);
    // The active members of one room (bound as the one value), each with the name of the contact
    // holding its account as SIP number or as any of its phone numbers.
    static QString roomMemberRows();
    // The sub-select of the conversation list and of the searches over it (alias t1).
    static QString latestConversations();
    // The rows of call_records_detail_view for the call records `shown` selects (with any aggregates
    // it adds as further columns), newest first: only those records are matched against contacts.
    static QString callRecordsDetailed(const QString &shown);

    // Contacts, the corporate book, call history and dates (instancemessage_contacts.cpp).
    Q_INVOKABLE bool addContact(QString name, QString phones, QString sip, QString has_manual = QStringLiteral("0"));
    Q_INVOKABLE bool updateContact(QString nickName, QString name, QString phones, QString sip, QString id);
    Q_INVOKABLE bool delContact(QString index);
    Q_INVOKABLE QStringList getPersonal(QString index);
    Q_INVOKABLE int getid(QString phone);
    Q_INVOKABLE bool setAcquaintance(QString acquaintance, QString index);
    Q_INVOKABLE void addContactToBook(QString name, QString phones);
    Q_INVOKABLE bool addCorporateData(QString name, QString phones, QString sip);
    Q_INVOKABLE QString getCorporateBook(QString sip);
    Q_INVOKABLE QString getSipNumber(QString number);
    Q_INVOKABLE QString getName(QString phonenum);
    // A name a page knows for a number no contact holds (a directory person called or written
    // to), for the call and chat rows that follow; a number with a name keeps it.
    Q_INVOKABLE void rememberName(QString number, QString name);
    Q_INVOKABLE QString getFriendName(QString phoneNum);
    Q_INVOKABLE bool addCallrecord(QString name, QString phone, QString start_time, QString end_time, QString picname,
                                   uchar call_statu, QString uuid = QString());
    Q_INVOKABLE bool updateCallrecordConnectedStatu(QString uuid, uchar call_statu);
    Q_INVOKABLE bool updateCallrecordEndTime(QString phone, QString start_time, QString end_time);
    Q_INVOKABLE bool updateCallrecordEndTime2(QString uuid, QString end_time);
    Q_INVOKABLE bool updateCallrecordStatuunread(QString phone, int flag);
    Q_INVOKABLE bool updateCallrecordStatu(QString phone, QString start_time);
    Q_INVOKABLE bool delCallRecord(int row);
    Q_INVOKABLE bool delCallRecords(QStringList rows);
    bool delCallRecords(const int *rows, int count);
    Q_INVOKABLE bool delCallRecord(QString phone);
    Q_INVOKABLE QString getSpecificDate(QString currdate, int addmonths);
    Q_INVOKABLE QString getValidityTime(int month);
    // The date helpers from a given day, so that month ends can be checked.
    static QString specificDate(const QDate &from, int addmonths);
    static QString validityTime(const QDate &today, int month);
    // Numbers starting with it are their own SIP number; empty (no such numbers) unless installed.
    static QString serviceNumberPrefix();

    // Names of numbers (instancemessage_names.cpp).
    Q_INVOKABLE void getNameFromServer(QString phone, bool lookForLocal, QJSValue jsCallBack);
    Q_INVOKABLE QString getUserName(QString phone);
    Q_INVOKABLE QString getphone(QString name);
    Q_INVOKABLE bool isContact(QString number);
    // The name of the contact a number belongs to (its nickname first), as the call history matches
    // numbers to contacts; empty for a number of no contact.
    Q_INVOKABLE QString getContactName(QString number);
    Q_INVOKABLE int getFriendstatus(QString phoneNum);

    // Head pictures and the own head picture (instancemessage_heads.cpp). Pictures come back as
    // URLs the pages' image elements take: "file://" and a path, or a built-in "qrc:" picture.
    Q_INVOKABLE QByteArray getHeadByphoneNum(QString phoneNum, QString mysex = QStringLiteral("B"));
    Q_INVOKABLE QByteArray getHeadByGroupName(QString groupName);
    Q_INVOKABLE void getImageFromHttp(QList<QString> phone, QList<QString> image, QList<QString> presensee);
    Q_INVOKABLE QByteArray cutImage(int x, int y, int width, int height, QString filename, int screenWidth,
                                    int screenHeight, bool isTemp);
    Q_INVOKABLE bool dumpImage();
    Q_INVOKABLE bool tempSaveImage();
    Q_INVOKABLE QString getFileDia();

    // The user's own calendar (instancemessage_calendar.cpp).
    Q_INVOKABLE bool addTomyCalendar(QString address, QString title, QString type_text, QString start_time,
                                     QString end_time, QString date, QString hour_minute, QString describe);
    Q_INVOKABLE bool deleteOfmyCalendar(QString uuid);

    SqlQueryModel *getGourpList() const { return gourpList; }
    void setGourpList(SqlQueryModel *model) { gourpList = model; }
    SqlQueryModel *getMemberList() const { return memberList; }
    void setMemberList(SqlQueryModel *model) { memberList = model; }
    SqlQueryModel *getMessageList() const { return messageList; }
    void setMessageList(SqlQueryModel *model) { messageList = model; }
    SqlQueryModel *getContactList() const { return contactList; }
    void setContactList(SqlQueryModel *model) { contactList = model; }
    SqlQueryModel *getAppContacts() const { return AppContacts; }
    void setAppContacts(SqlQueryModel *model) { AppContacts = model; }
    SqlQueryModel *getApppcContacts() const { return ApppcContacts; }
    void setApppcContacts(SqlQueryModel *model) { ApppcContacts = model; }
    SqlQueryModel *getLocalContactList() const { return LocalContactList; }
    void setLocalContactList(SqlQueryModel *model) { LocalContactList = model; }
    SqlQueryModel *getCallrecordList() const { return callrecordList; }
    void setCallrecordList(SqlQueryModel *model) { callrecordList = model; }
    SqlQueryModel *getMatchInputContactList() const { return matchInputContactList; }
    void setMatchInputContactList(SqlQueryModel *model) { matchInputContactList = model; }
    QString getSearchPhone() const { return searchPhone; }
    SqlQueryModel *getPersonInfoRecordList() const { return personInfoRecordList; }
    void setPersonInfoRecordList(SqlQueryModel *model) { personInfoRecordList = model; }
    int getFilterMsgGroupID() const { return filterMsgGroupID; }
    int getUnreadCount() const { return unreadCount; }
    int getUnreadCallCount() const { return unreadCallCount; }
    QString getMatchPhone() const { return matchPhone; }
    SqlQueryModel *getPhoneCallRecordList() const { return phoneCallRecordList; }
    void setPhoneCallRecordList(SqlQueryModel *model) { phoneCallRecordList = model; }
    SqlQueryModel *getSearchLocalContactList() const { return searchLocalContactList; }
    void setSearchLocalContactList(SqlQueryModel *model) { searchLocalContactList = model; }
    SqlQueryModel *getSearchPcLocalContactList() const { return searchPcLocalContactList; }
    void setSearchPcLocalContactList(SqlQueryModel *model) { searchPcLocalContactList = model; }
    SqlQueryModel *getSearchLocalGroupList() const { return searchLocalGroupList; }
    void setSearchLocalGroupList(SqlQueryModel *model) { searchLocalGroupList = model; }
    SqlQueryModel *getSearchAppContactList() const { return searchAppContactList; }
    void setSearchAppContactList(SqlQueryModel *model) { searchAppContactList = model; }
    SqlQueryModel *getSearchFriendList() const { return searchFriendList; }
    void setSearchFriendList(SqlQueryModel *model) { searchFriendList = model; }
    SqlQueryModel *getSearchLocalRecordList() const { return searchLocalRecordList; }
    void setSearchLocalRecordList(SqlQueryModel *model) { searchLocalRecordList = model; }
    SqlQueryModel *getSearchLocalmessageList() const { return searchLocalmessageList; }
    void setSearchLocalmessageList(SqlQueryModel *model) { searchLocalmessageList = model; }
    SqlQueryModel *getSearchmessagesubList() const { return searchmessageList; }
    void setSearchmessagesubList(SqlQueryModel *model) { searchmessageList = model; }
    SqlQueryModel *getSearchNameOfmsgList() const { return searchNameOfmsgList; }
    void setSearchNameOfmsgList(SqlQueryModel *model) { searchNameOfmsgList = model; }
    SqlQueryModel *getSearchNameOfmsgLists() const { return searchNameOfmsgLists; }
    void setSearchNameOfmsgLists(SqlQueryModel *model) { searchNameOfmsgLists = model; }
    SqlQueryModel *getSearcMemberOfMsgLists() const { return searcMemberOfMsgLists; }
    void setSearcMemberOfMsgLists(SqlQueryModel *model) { searcMemberOfMsgLists = model; }
    SqlQueryModel *getSearchNameOfmsgListss() const { return searchNameOfmsgListss; }
    void setSearchNameOfmsgListss(SqlQueryModel *model) { searchNameOfmsgListss = model; }
    SqlQueryModel *getSearchAllMessageLsit() const { return searchallmessageList; }
    void setSearchallmessageList(SqlQueryModel *model) { searchallmessageList = model; }
    SqlQueryModel *getSearchFileList() const { return searchFileList; }
    void setSearchFileList(SqlQueryModel *model) { searchFileList = model; }
    SqlQueryModel *getSearchImageList() const { return searchImageList; }
    void setSearchImageList(SqlQueryModel *model) { searchImageList = model; }
    SqlQueryModel *getFrequentContacts() const { return FrequentContacts; }
    void setFrequentContacts(SqlQueryModel *model) { FrequentContacts = model; }
    SqlQueryModel *getIdIngroupList() const { return IdIngroupList; }
    void setIdIngroupList(SqlQueryModel *model) { IdIngroupList = model; }
    SqlQueryModel *getFriendList() const { return FriendList; }
    void setFriendList(SqlQueryModel *model) { FriendList = model; }
    SqlQueryModel *getFriendListAcceptDecSort() const { return FriendListAcceptDecSort; }
    SqlQueryModel *getFriendApplyList() const { return FriendApplyList; }
    void setFriendApplyList(SqlQueryModel *model) { FriendApplyList = model; }
    SqlQueryModel *getFrequentAppContacts() const { return FrequentAppContacts; }
    void setFrequentAppContacts(SqlQueryModel *model) { FrequentAppContacts = model; }
    SqlQueryModel *getAllGroupList() const { return allGroupList; }
    void setAllGroupList(SqlQueryModel *model) { allGroupList = model; }
    SqlQueryModel *getcalendarList() const { return calendarList; }
    void setcalendarList(SqlQueryModel *model) { calendarList = model; }
    CompanyContactListModel *getCompanyContactListModel() const { return companyContactListModel; }
    CompanyContactGroupListModel *getCompanyContactGroupListModel() const { return companyContactGroupListModel; }

signals:
    // Notify signals of the list properties.
    void groupListChanged();
    void memberListChanged();
    void messageListChanged();
    void contactListChanged();
    void appContactsChanged();
    void apppcContactsChanged();
    void LocalContactListChanged();
    void callrecordListChanged();
    void unreadCountChanged();
    void unreadCallCountChanged();
    void searchPcLocalContactListChanged();
    void searchFriendListChanged();
    void SearchmessageListChanged();
    void SearchNameOfmsgListChanged();
    void SearchNameOfmsgListsChanged();
    void searcMemberOfMsgListsChanged();
    void SearchNameOfmsgListssChanged();
    void SearchallmessageListChanged();
    void SearchFileListChanged();
    void SearchImageListChanged();
    void FrequentContactsChanged();
    void IdIngroupListChanged();
    void searchLocalGroupListChanged();
    void friendListChanged();
    void FriendListAcceptDecSortChanged();
    void FriendApplyListChanged();
    void FrequentAppContactsChanged();
    void allGroupListChanged();
    void calendarListChanged();
    // The directory's models are made with the facade and never replaced.
    void CompanyContactListModelChangedSignal();
    void companyContactGroupListModelChangedSignal();

    // Forwarded from the IM interface.
    void newImMessageRecieved(QString addr, QString msgBody, QString to);
    void createRoomStatus(QString uuid, QString name, bool success);
    void createRoomSuccess(QString newRoomId, QString newRoomName, QString newRoomCreate);
    void addFriendAboutMessage(int type, QString from, QString to, QString body);
    void messageGroupIdChanged(int msgGroupId);
    void audioRecieve(QString url);
    void imRoomNewMemberJoined(QString room_full_url);
    void requstLocationSig();

    // Forwarded from the company directory: the group whose children the page fetches next.
    void getGroupIdSuccessSignal(int groupId);
    // An answer of readCompanyContactAnswer is shown; readable is false when it was no JSON object.
    void companyContactListRead(bool readable);

    // The web-server module's requests, and the window.
    void webOpenPageSignal(QString page);
    void webOpenMeetingPageSignal();
    void webOpenUrlSignal(QString url);
    void webOpenRepositorySignal();
    void webOpenChartSignal(QString name, QString number);
    void dockClickHandler();

    // Pages that show meeting and push-to-talk lists reload them.
    void updageMeetingList();
    void updageMeetingMember();
    void updagePttList();
    void updagePttMember();

    void entryPtt();
    void exitPtt();
    void getHttpUserImageSignal();

    // Emitted by the store after it wrote a call record.
    void reloadCallrecordListSignal();
    void messagePercentChanged(int message_id, int percent);
    void colseNoticeWindow();
    // Connected queued to sendNoticeTo: the web-server module emits it from its worker threads.
    bool sendNoticeToSignal(QString phoneList, int sendType, QString title);

    // Remote desktop: a request arrived (window mode); an answer to the own request arrived (window
    // mode; controlHe true for a be-controlled request); "ShowWindow" with {"from", "controlMe"} as
    // indented JSON opens the status window.
    void remoteDesktopControlRequestSignal(bool controlMe, QString from, QString to, QString jsonBody);
    void remoteDesktopControlResponseSignal(bool controlHe, QString from, bool consent);
    void remoteMessage(QString cmd, QString param);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void loadList(bool posted, SqlQueryModel *InstanceMessage::*model, const QString &sql, const QVariantList &values,
                  std::function<void()> done);
    // Refreshes the conversation rows that change notices named since the last refresh, then the
    // badge. Notices within one short window join one refresh, so a burst of received messages
    // refreshes each conversation row and recounts the badge once, not once per message. A room
    // refresh (-1) reloads the room list once per window the same way: a sign-in to a few hundred
    // rooms announces every room.
    void refreshPendingConversations();
    QList<int> pendingConversationRows;
    bool roomListReloadPending = false;
    int conversationRefreshTimerId = -1;
    // Runs command and waits, in a local event loop, for the engine's status of that type (or of
    // type 0): its result, or false after 3 s.
    bool waitForFriendStatus(int type, const std::function<void()> &command);

    // The lists initThis prepares: made at the first sign-in, emptied at every later one, so that
    // the views stay bound to the same objects.
    void resetSignInModels();
    static SqlQueryModel *newModel();
    // Shows the statement in model (made on first use) on the main thread, then emits changed.
    void runSearch(SqlQueryModel *&model, const QString &sql, const QVariantList &values,
                   void (InstanceMessage::*changed)() = nullptr);
    void runLikeSearch(SqlQueryModel *&model, const QString &statement, const QString &text,
                       void (InstanceMessage::*changed)() = nullptr);
    // The same with the statement run by the search reader: the list (made at once) takes its rows
    // when they come, then changed is emitted; an answer a later search replaced never shows.
    void runSearchAside(SqlQueryModel *&model, const QString &sql, const QVariantList &values,
                        void (InstanceMessage::*changed)() = nullptr);
    bool deleteCallRecordRow(int row);
    // Reloads the call list when changed; gives changed.
    bool reloadCallsIf(bool changed);
    // Loads the picture at source and writes it to target atomically, in the format of target's
    // suffix; false, with the reason logged under operation, when either fails.
    static bool copyHeadImage(const QString &source, const QString &target, const char *operation);
    void searchMessagesOfType(SqlQueryModel *&model, int bodyType, const QString &conversation,
                              void (InstanceMessage::*changed)());

    static InstanceMessage *_instance;
    static QMutex s_instanceMutex;

    // Remote desktop (instancemessage_remotedesktop.cpp).
    // Records a request sent to `to` before it goes out. A be-controlled request that started the
    // projector (projector > 0) stops it when refused, or when unanswered in the window, as long as
    // no later request started it again. Any thread.
    void remoteDesktopRequestSent(const QString &to, bool beControl, quint64 projector);
    quint64 remoteDesktopProjectorStarted();
    // The answer itself, to a request as it arrived (credentials included).
    void answerRemoteDesktop(bool controlMe, const QString &to, QJsonObject request, bool agreed);
    // The two incoming requests, dialog mode or window mode.
    void remoteDesktopRequestIn(bool controlMe, const QString &from, const QString &to, const QString &body);
    void remoteDesktopResponseIn(bool controlHe, const QString &from, const QString &body);
    // Guarded by its own lock: module "im" adds requests from web-server threads.
    std::unique_ptr<RemoteDesktopExchanges> remoteDesktopExchanges;

    // Not owned: the one IM engine of the process.
    AbstractImSDK *imSdk = nullptr;
    // The facade's own background jobs (invitations, the read pass). They wait for main-thread
    // steps, so the pool is stopped at quit and in the destructor while the main thread keeps
    // serving them; jobs still queued then are dropped.
    std::unique_ptr<JobPool> jobs;
    // The searches a user types into (the dial pad, the contact page): their statements run
    // there, so that a key never waits for the one before it.
    std::unique_ptr<StoreReader> searches;
    bool sendRecord(QString destAddr, QString body, int message_type, QString remote_file_name, bool grouptalk,
                    QString sendtime, int level);
    bool sendShare(const QString &destAddr, int message_type, bool grouptalk, const QString &text);
    bool sendBuilt(SMS_STRUCT sms);
    SqlQueryModel *messageList = nullptr;
    SqlQueryModel *gourpList = nullptr;
    SqlQueryModel *allGroupList = nullptr;
    SqlQueryModel *callrecordList = nullptr;
    SqlQueryModel *contactList = nullptr;
    SqlQueryModel *AppContacts = nullptr;
    SqlQueryModel *FrequentAppContacts = nullptr;
    SqlQueryModel *LocalContactList = nullptr;
    SqlQueryModel *searchLocalContactList = nullptr;
    SqlQueryModel *searchPcLocalContactList = nullptr;
    SqlQueryModel *IdIngroupList = nullptr;
    SqlQueryModel *searchAppContactList = nullptr;
    SqlQueryModel *searchFriendList = nullptr;
    SqlQueryModel *searchLocalRecordList = nullptr;
    SqlQueryModel *searchLocalmessageList = nullptr;
    SqlQueryModel *searchmessageList = nullptr;
    SqlQueryModel *searchNameOfmsgList = nullptr;
    SqlQueryModel *searchNameOfmsgLists = nullptr;
    SqlQueryModel *searcMemberOfMsgLists = nullptr;
    SqlQueryModel *searchNameOfmsgListss = nullptr;
    SqlQueryModel *searchallmessageList = nullptr;
    SqlQueryModel *searchLocalGroupList = nullptr;
    SqlQueryModel *phoneCallRecordList = nullptr;
    SqlQueryModel *personInfoRecordList = nullptr;
    SqlQueryModel *FrequentContacts = nullptr;
    SqlQueryModel *FriendList = nullptr;
    SqlQueryModel *calendarList = nullptr;
    SqlQueryModel *FriendListAcceptDecSort = nullptr;
    SqlQueryModel *FriendApplyList = nullptr;
    SqlQueryModel *memberList = nullptr;
    SqlQueryModel *searchFileList = nullptr;
    SqlQueryModel *searchImageList = nullptr;
    SqlQueryModel *ApppcContacts = nullptr;
    int filterMsgGroupID = GROUPID_NOT_SET;
    // The newest conversation when the open chat began waiting for its own.
    int newestGroupAtWait = 0;
    int unreadCount = 0;
    int unreadCallCount = 0;
    SqlQueryModel *matchInputContactList = nullptr;
    QString searchPhone;
    QString matchPhone;
    int pttTimerId = -1;
    // Numbers with their head images and presence values, entry i of each for the same number;
    // they only grow, and every directory answer is read with them.
    QList<QString> headPhoneList;
    QList<QString> headImageList;
    QList<QString> headPresenceList;
    // Owned: the company directory and its two models.
    CompanyContactManager *companyContactManager = nullptr;
    CompanyContactListModel *companyContactListModel = nullptr;
    CompanyContactGroupListModel *companyContactGroupListModel = nullptr;
    // The stored heads for the people of the directory's answer, read with the pages' answers or
    // else at its first head, and read again once the store has changed.
    std::shared_ptr<NumberHeadIndex> directoryHeads;
    // Counts the directory answers handed to readCompanyContactAnswer; only the latest is shown.
    // The head reads of replaced answers ask for it on the search reader's thread.
    std::atomic<quint64> directoryAnswers {0};
};

// For the web-server module, called on its worker threads; each does nothing while the facade does
// not exist.
Q_DECL_EXPORT void WebOpenChart(QString name, QString number);
Q_DECL_EXPORT void WebOpenPage(QString page);
Q_DECL_EXPORT void WebShowWindow();
Q_DECL_EXPORT void openMeetingPage();
// Only http and https addresses are passed on: the page opens in the program's own web view.
Q_DECL_EXPORT void openUrl(QString url);
Q_DECL_EXPORT void openRepository();
// A notice through the facade's queued sendNoticeToSignal: returns before any record exists.
Q_DECL_EXPORT void sendNoticeTo(QString phoneList, int sendType, QString title);
