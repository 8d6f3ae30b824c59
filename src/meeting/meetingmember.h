/*
 * Holds one participant's state as public fields that C++ code writes directly and QML reads
 * through read-only properties. The copy constructor and the assignment share copyFields, which is
 * what lets members sit by value in a QVector or a QVariant. Until it is filled in, a member has
 * ids of -1, status INIT and Role Unknown.
 */
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVector>

// One participant of a conference. A value: copied into vectors and queued signals, replaced
// rather than changed in place, so the change signals exist for QML only.
class MeetingMember : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int id READ getId NOTIFY idChanged)
    Q_PROPERTY(QString name READ getName NOTIFY nameChanged)
    Q_PROPERTY(QString number READ getNumber NOTIFY numberChanged)
    Q_PROPERTY(bool is_busy READ getIsBusy NOTIFY busyChanged)
    Q_PROPERTY(MemberRole Role READ getRole NOTIFY RoleChanged)
    Q_PROPERTY(bool isMute READ getIsMute NOTIFY MuteChanged)
    Q_PROPERTY(bool isOnline READ getOnline NOTIFY onlineChanged)
    Q_PROPERTY(bool isSpeaking READ getIsSpeaking NOTIFY isSpeakingChanged)
    Q_PROPERTY(QString mutedBy READ getMutedBy NOTIFY mutedByChanged)

public:
    // INIT is what a fresh member holds, so it differs from STATE_NULL, which is 0.
    // RUNNING_IN_OTHER_MEETING stands apart from the run of 0 to 7.
    enum MemberState : int {
        INIT = -1,
        STATE_NULL = 0,
        STATE_CALLING = 1,
        STATE_INCOMING = 2,
        STATE_EARLY = 3,
        STATE_CONNECTING = 4,
        STATE_CONFIRMED = 5,
        STATE_DISCONNECTED = 6,
        STATE_DISTORYED = 7,
        RUNNING_IN_OTHER_MEETING = 100,
    };
    Q_ENUM(MemberState)

    enum MemberRole : int {
        Unknown = 0,
        Owner = 1,
        Manager = 2,
        Member = 3,
        Visitor = 4,
    };
    Q_ENUM(MemberRole)

    explicit MeetingMember(QObject *parent = nullptr);
    MeetingMember(const MeetingMember &other);
    MeetingMember &operator=(const MeetingMember &other);
    ~MeetingMember() override = default;

    int getId() const { return id; }
    QString getName() const { return name; }
    QString getNumber() const { return number; }
    bool getIsBusy() const { return is_busy; }
    MemberRole getRole() const { return Role; }
    bool getIsMute() const { return isMute; }
    bool getOnline() const { return isOnline; }
    bool getIsSpeaking() const { return isSpeaking; }
    QString getMutedBy() const { return mutedBy; }

    int id = -1;
    QString name;
    QString number;
    // Like status and last_status_time, this has no property; QML gets these three through the
    // roles of MeetingMemberModel.
    int room_id = -1;
    // MeetingRoom::getOnlineCount counts this flag.
    bool is_busy = false;
    MemberState status = INIT;
    MemberRole Role = Unknown;
    bool isMute = false;
    bool isOnline = false;
    bool isSpeaking = false;
    QString last_status_time;
    QString mutedBy;

signals:
    // Neither a field write nor an assignment emits these signals; a list of members is announced
    // as a whole, as by MeetingRoom::membersChanged.
    void idChanged();
    void nameChanged();
    void numberChanged();
    void busyChanged();
    void RoleChanged();
    void MuteChanged();
    void onlineChanged();
    void isSpeakingChanged();
    void mutedByChanged();

private:
    void copyFields(const MeetingMember &other);
};

Q_DECLARE_METATYPE(MeetingMember)
Q_DECLARE_METATYPE(QVector<MeetingMember>)
