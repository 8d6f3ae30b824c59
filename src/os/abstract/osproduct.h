#pragma once

#include "instant_message/CONTACT_STRUCT.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QThread;

// The program's view of the host operating system: the device identity, and the services that
// phones and tablets offer (permissions, address book, status bar, badge, lock screen, background
// mode, Wi-Fi, push launch data). On Linux most of them do not exist; the answers below are what
// the rest of the program is written to live with. Reached through OSFactory::get_OS_Instance().
//
// The identity members are written by the constructor only and read afterwards from any thread
// without a lock. The product lives on "OSProductThread", where readContacts() runs; every other
// operation runs on its caller's thread.
class OSProduct : public QObject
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

public slots:
    void readContacts();
    void messgeRecievedSlot(QString topic, QString msg);

    virtual void dynamicRequestAuidoPermission();
    virtual void dynamicRequestCameraPermission();
    virtual void saveServerData(QString url, QString login);
    virtual void openCallWaitingSettings();
    // A product with an address book reads it here and emits getContactsSignal().
    virtual void getContacts();
    virtual void addContactToBook(const QString &name, const QString &phone);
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
    virtual QString getMacAddress();
    virtual void refreshLocalPicture(QString path);
    virtual void checkPermission();
    virtual bool saveImage(const QString &path);
    virtual bool openLocalFile(const QString &path);
    virtual void tryReleaseScreenLocker();

protected:
    QString token;
    QString packageName;
    QString deviceName;
    QString manufacturer;
    QString third_party_token;
    bool temporaryBackGround = false;
};
