#pragma once

#include "phone/phonecall.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

class QTimer;

// One live call as the call pages see it. The controller owns the record (it is its parent) and
// changes it only on the main thread, under its call mutex.
class AcitveCallInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString peerAddr READ getPeerAddr WRITE setPeerAddr NOTIFY peerAddrChanged)
    Q_PROPERTY(QString peerName READ getPeerName WRITE setPeerName NOTIFY peerNameChanged)
    Q_PROPERTY(long accID READ getAccID WRITE setAccID NOTIFY accIDChanged)
    Q_PROPERTY(int callID READ getCallID WRITE setCallID NOTIFY callIDChanged)
    Q_PROPERTY(PhoneCall::CallState state READ getState WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(QDateTime startTime READ getStartTime WRITE setStartTime NOTIFY startTimeChanged)
    Q_PROPERTY(bool m_isConference READ getIsConference WRITE setIsConference NOTIFY isConferenceChanged)
    Q_PROPERTY(QString conf_name READ getConf_name WRITE setConf_name NOTIFY confNameChanged)
    Q_PROPERTY(int conf_id READ getConf_id WRITE setConf_id NOTIFY confIdChanged)
    Q_PROPERTY(QString invite_by READ getInvite_by WRITE setInvite_by NOTIFY inviteByChanged)
    Q_PROPERTY(bool m_isHold READ getIsHold WRITE setIsHold NOTIFY isHoldChanged)
    Q_PROPERTY(bool m_hasVideo READ getHasVideo WRITE setHasVideo NOTIFY hasVideoChanged)
public:
    // Called when a call stays unconfirmed past the set-up time.
    typedef void (*CallBack)(long accID, int callID);

    static const int kSetupTimeoutMs = 60000;

    AcitveCallInfo(QString peerAddr, QString peerName, int callID, PhoneCall::CallState state, bool isCaller,
                   QObject *parent = nullptr);
    ~AcitveCallInfo() override;

    QString getPeerAddr() const { return peerAddr; }
    void setPeerAddr(const QString &value);
    QString getPeerName() const { return peerName; }
    void setPeerName(const QString &value);
    long getAccID() const { return accID; }
    void setAccID(long value);
    int getCallID() const { return callID; }
    void setCallID(int value);
    QUuid getUuid() const { return uuid; }
    void setUuid(const QUuid &value) { uuid = value; }
    void *getUserDataP() const { return userDataP; }
    void setUserDataP(void *value) { userDataP = value; }
    PhoneCall::CallState getState() const { return state; }
    void setState(const PhoneCall::CallState &value);
    bool getIsCaller() const { return isCaller; }
    void setIsCaller(bool value) { isCaller = value; }
    QDateTime getStartTime() const { return startTime; }
    // When the record was made: for an incoming call, when it began to ring.
    QDateTime getCreatedTime() const { return createdTime; }
    void setStartTime(const QDateTime &value);
    bool getIsConference() const { return isConference; }
    void setIsConference(bool value);
    QString getConf_name() const { return conf_name; }
    void setConf_name(const QString &value);
    int getConf_id() const { return conf_id; }
    void setConf_id(int value);
    QString getInvite_by() const { return invite_by; }
    void setInvite_by(const QString &value);
    bool getIsHold() const { return isHold; }
    void setIsHold(bool value);
    bool getHasVideo() const { return hasVideo; }
    void setHasVideo(bool value);
    bool getHasRecord() const { return hasRecord; }
    void setHasRecord(bool value) { hasRecord = value; }
    // The user sent the ringing call on: its end is no missed call.
    bool getRedirected() const { return redirected; }
    void setRedirected(bool value) { redirected = value; }
    void setCallBack(CallBack value) { callback = value; }

    // The set-up time of this record; tests shorten it, the program keeps kSetupTimeoutMs. A running
    // set-up timer starts again with the new time.
    void setSetupTimeout(int ms);

signals:
    void peerAddrChanged();
    void peerNameChanged();
    void accIDChanged();
    void callIDChanged();
    void stateChanged();
    void startTimeChanged();
    void isConferenceChanged();
    void confNameChanged();
    void confIdChanged();
    void inviteByChanged();
    void isHoldChanged();
    void hasVideoChanged();

private slots:
    void timeOutSlot();

private:
    QString peerAddr;
    QString peerName;
    long accID = 0;
    int callID = -1;
    QUuid uuid;
    void *userDataP = nullptr;
    PhoneCall::CallState state = PhoneCall::CALL_INV_STATE_NULL;
    bool isCaller = false;
    QDateTime startTime;
    QDateTime createdTime = QDateTime::currentDateTime();
    bool isConference = false;
    QString conf_name;
    int conf_id = 0;
    QString invite_by;
    bool isHold = false;
    bool hasVideo = false;
    bool hasRecord = false;
    bool redirected = false;
    QTimer *setupTimer;
    CallBack callback = nullptr;
    int setupTimeoutMs = kSetupTimeoutMs;
};
