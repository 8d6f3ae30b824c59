#pragma once

#include "instant_message/CONTACT_STRUCT.h"
#include "pushclient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>

class QThread;

// One message waiting for a push client.
struct PushMessage
{
    QString topic;
    QString message;
};

// The program's view of the host operating system: the device identity, and the services that
// phones and tablets offer (permissions, address book, status bar, badge, lock screen, background
// mode, Wi-Fi, push launch data). On Linux most of them do not exist; the answers below are what
// the rest of the program is written to live with. Reached through OSFactory::get_OS_Instance().
//
// The identity members are written by the constructor only and read afterwards from any thread
// without a lock. The product lives on "OSProductThread", where readContacts() runs; every other
// operation runs on its caller's thread.
//
// Presence: the product keeps a push connection of its own, opened with each SIP registration. On
// every connection it subscribes the broadcasts and its forced log-out orders, announces "online"
// and sends what was queued while it had no client; its last will, and its orderly close, say
// "offline" (retained). The telephony thread opens and closes it, the main thread registers the
// user, the network thread reports, and the local web server's workers publish: pushMutex guards
// the client, the flags, the queue and uid, and is never held while the client is released, since
// releasing joins the network thread, which takes the lock in connectStatus().
class OSProduct : public QObject, public PushEventReciever
{
    Q_OBJECT
public:
    // Kinds of permission a platform may have to ask the user for. Nothing on Linux asks.
    enum Permession {
        PERMISSION_AUDIO = 0,
        PERMISSION_CAMERA = 1,
        PERMISSION_CONTACTS = 2,
        PERMISSION_STORAGE = 3,
        PERMISSION_LOCATION = 4,
        PERMISSION_PHONE_STATE = 5,
        PERMISSION_NOTIFICATION = 6,
    };
    Q_ENUM(Permession)

    // One network interface as the device id sees it.
    struct NetworkCard
    {
        QString name;
        QString hardwareAddress; // Qt's text form, "AA:BB:CC:DD:EE:FF"
        bool loopback = false;
    };
    using NetworkCardSource = std::function<QList<NetworkCard>()>;

    explicit OSProduct(QObject *parent = nullptr);
    ~OSProduct() override;

    // The 64-bit string hash behind the device token, the push client id and the account file's key.
    static quint64 hashCode(const QString &text);

    // Where getMacAddress() reads the interfaces from; an empty function restores the system's list.
    static void setNetworkCardSource(NetworkCardSource source);

    // Connects the worker thread's start and startGetContactsSignal() to readContacts().
    void initThread(QThread *thread);

    // Writes an address-book photo, at most 200 pixels on its longer side, to the contact's file in
    // the user's "contact_images" folder; its path, or "" when nothing could be written.
    QString coverImagetoFile(CONTACT_STRUCT &contact, QByteArray &image);

    QString getThird_party_token() const { return third_party_token; }
    void setThird_party_token(const QString &value) { third_party_token = value; }
    bool getTemporaryBackGround() const { return temporaryBackGround; }
    void setTemporaryBackGround(const bool &value) { temporaryBackGround = value; }

signals:
    void getContactsSignal(QList<CONTACT_STRUCT> contacts);
    void startGetContactsSignal();
    void keyEvent(int keyCode, int action);
    void appWasSentTobackground();
    void resumeToForeground();
    void handsetOff();
    // A broadcast arrived; emitted on the push client's network thread.
    void broadcatIncommingSignal(QString msg);

public slots:
    void readContacts();
    void messgeRecievedSlot(QString topic, QString msg);

    // The virtual operations keep the order of the platform interface: a product for another
    // platform overrides them slot by slot.

    // Keeps uid (the user's address) for presence and registers on the connection when it is up.
    // Always true.
    virtual bool registerToRecievPush(QString uid);
    virtual void dynamicRequestAuidoPermission();
    virtual void dynamicRequestCameraPermission();
    virtual void saveServerData(QString url, QString login);
    virtual void openCallWaitingSettings();
    // A product with an address book reads it here and emits getContactsSignal().
    virtual void getContacts();
    virtual void addContactToBook(const QString &name, const QString &phone);
    // "first:second" to the push bridge: ready to take the offline call, and the application's
    // state. False, and nothing sent, without a push client.
    virtual bool notifyreadyTogetOffilineCall(QString first, QString second);
    virtual bool reportAppState(QString first, QString second);
    virtual void userRegister(QString user, QString domain, QString password);
    virtual bool requestPermision(OSProduct::Permession permission);
    virtual bool sendBroadcast(QString message);
    virtual void tryShowMainUi();
    virtual void quitAppToBacground();
    virtual bool isBackgroundMod();
    virtual QString getImComgingCallAddress();
    virtual QString getGetManufacturer();
    virtual int getStatusBarHeight();
    virtual void changeNotifyCount(int count);
    virtual void setAndroidNativeLightStatusBar(bool light);
    virtual QJsonObject getCurrentWifi();
    virtual QString getExtraPushData(QString key);
    virtual QString getGetHardwareType();
    virtual QString getDeviceID();
    virtual void setUISensitive(bool sensitive);
    // Sets uid to userID, completed with "@" and domain when it has none, and opens the push
    // connection when none exists. The password is not used: the connection logs in as nobody.
    virtual void initPushClient(const QString &userID, const QString &domain, const QString &userPWD);
    // Announces "offline" (retained), disconnects and releases the client; nothing without one.
    // Returns once the client's network thread has ended, so never call it from a push report.
    virtual void unInitPushClient();
    // Sends message on topic at once through the client, or queues it while there is none. Only
    // "CALLBACKME/" topics without wildcards are accepted: a local caller must not publish as the
    // user on any other.
    virtual void publishMeaage(QString topic, QString message);
    virtual QString getMacAddress();
    virtual void refreshLocalPicture(QString path);
    virtual void checkPermission();
    virtual bool saveImage(const QString &path);
    virtual bool openLocalFile(const QString &path);
    virtual void tryReleaseScreenLocker();

public:
    // The push client's reports, on its network thread. Messages are acted on in
    // messgeRecievedMore(), the one report that says whether a message was retained.
    void messgeRecieved(char *topic, char *payload) override;
    void connectStatus(bool connected) override;
    void messgeRecievedMore(int mid, char *topic, void *payload, int len, int qos, bool retain) override;

    // The presence message for appActive; token is the candidate "third_party_token". topic
    // becomes "Clients/linux" when empty. Callers hold pushMutex (the message carries uid).
    bool formatStateMessage(QString appActive, QString &topic, QString &message, QString token);

protected:
    // The registration on the current connection: subscriptions, "online", the queue. True when it
    // ran now; false without a client, without a live connection, or when it ran on this one.
    bool doRegisterToRecievPush();
    // Sends the queued messages, oldest first, "#UID#" replaced by uid. Callers hold pushMutex.
    bool notifyQueuedMsgs();

    bool pushConnected = false;
    QString token;
    QString packageName;
    PushClient *pushClient = nullptr;
    QString uid;
    QString deviceName;
    QString manufacturer;
    QMutex pushMutex;
    QList<PushMessage> queuedMessages;
    QString third_party_token;
    bool temporaryBackGround = false;
    bool pushRegistered = false;

private:
    // One notice on the push bridge, QoS 0; false without a client.
    bool publishNotice(const char *topic, const QString &first, const QString &second);
    // Disconnects and releases the client taken out of pushClient; offline: announce it first.
    void releasePushClient(bool offline);

    // The connection is up now (pushConnected stays set across drops). Guarded by pushMutex.
    bool pushLinkUp = false;
    // Serialises opening and closing, so that a client is never released while it is being
    // connected. The first connection attempt may take long (name look-up, TCP), and is made
    // under this lock rather than under pushMutex, which the main thread takes.
    QMutex pushLifeMutex;
};
