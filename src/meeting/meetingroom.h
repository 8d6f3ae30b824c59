/*
 * Holds a conference as public fields, written directly, and two private vectors, changed through
 * setters so that QML hears of it. Properties marked CONSTANT are not tracked by QML, so a new
 * value in such a field shows only when the property is read afresh. The member and request lists
 * reach QML as pointers into the vectors. MeetingRecord uses the zone and type enums as well.
 */
#pragma once

#include "meetingmember.h"
#include "memberrequest.h"

#include <QJsonArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <QStringList>
#include <QVector>

// One conference as the meeting server describes it, with its members, pending speaking requests,
// the signed-in user's own membership and its recordings. A value: copied into the client's caches,
// into queued signals and into the objects QML reads.
class MeetingRoom : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int id READ getId CONSTANT)
    Q_PROPERTY(QString name READ getName CONSTANT)
    Q_PROPERTY(QString owner READ getOwnerId CONSTANT)
    Q_PROPERTY(QString creator READ getCreatorId CONSTANT)
    Q_PROPERTY(QString creatorName READ getOwnerId CONSTANT)
    Q_PROPERTY(QString joinNum READ getJoinNum CONSTANT)
    Q_PROPERTY(MeetingZone zone READ getZone CONSTANT)
    Q_PROPERTY(MeetingType type READ getType CONSTANT)
    Q_PROPERTY(QString number READ getNumber CONSTANT)
    Q_PROPERTY(QString pin READ getPin CONSTANT)
    Q_PROPERTY(QString desc READ getDesc CONSTANT)
    Q_PROPERTY(int online_count READ getOnlineCount NOTIFY membersChanged)
    Q_PROPERTY(int member_count READ getMemberCount NOTIFY membersChanged)
    Q_PROPERTY(MeetingAVType call_type READ getCallType CONSTANT)
    Q_PROPERTY(int connect_count READ getConnectCount NOTIFY connectCountChanged)
    Q_PROPERTY(QString extraData READ getExtraData CONSTANT)
    Q_PROPERTY(QQmlListProperty<MeetingMember> Members READ getMembers NOTIFY membersChanged)
    Q_PROPERTY(MeetingMember *self READ getSelf NOTIFY selfChanged)
    Q_PROPERTY(QString lastRunningTime READ getLastRunningTime CONSTANT)
    Q_PROPERTY(QString runTime READ getRunTime CONSTANT)
    Q_PROPERTY(QQmlListProperty<MemberRequest> requests READ getRequests NOTIFY requestsChanged)
    Q_PROPERTY(QString startTime READ getStartTime CONSTANT)
    Q_PROPERTY(QString endTime READ getEndTime CONSTANT)
    Q_PROPERTY(QString createTime READ getCreateTime CONSTANT)
    Q_PROPERTY(bool isRunning READ getIsRunning CONSTANT)
    Q_PROPERTY(ConfZoneOrderType orderType READ getOrderType CONSTANT)
    Q_PROPERTY(QJsonArray meetingRecords READ getMeetingRecords CONSTANT)
    Q_PROPERTY(int total READ gettotal CONSTANT)
    Q_PROPERTY(int pages READ getpages CONSTANT)

public:
    // Typed enumerations: the server may send any number, and every int is then a valid value.
    enum MeetingZone : int {
        // These enumerators live in the scope of the class: Unknown and Member are zones here,
        // while MeetingMember has roles of the same names, where Member is 3 and not 2.
        Unknown = 0,
        Pulbic = 1,
        Member = 2,
        Private = 3,
        ZONE_HIDEN = 4,
    };
    Q_ENUM(MeetingZone)

    enum MeetingType : int {
        InOut = 0,
        OnlyIn = 1,
        OnlyOut = 2,
    };
    Q_ENUM(MeetingType)

    enum MeetingAVType : int {
        VideoMeeting = 0,
        AudioMeeting = 1,
    };
    Q_ENUM(MeetingAVType)

    enum ConfZoneOrderType : int {
        ORDER_NONE = 0,
        ORDER_ONCE = 1,
        ORDER_REPEAT_DAYLY = 2,
        ORDER_REPEAT_WEEKLY = 3,
        ORDER_REPEAT_MONTHLY = 4,
        ORDER_IMMED_DELETE = 5,
        ORDER_PTT = 6,
        // The numbers skip 7, so these values do not form an unbroken range to loop over or index
        // by.
        ORDER_DELAY_DELETE = 8,
    };
    Q_ENUM(ConfZoneOrderType)

    enum MEETING_JOIN_TYPE : int {
        // The constructors of MeetingRoom register this enum and ConfZoneOrderType by name, so
        // that happens with the first room built in the process.
        ENTER_PASSWORD = 0,
        JOIN_SUCCESSED = 1,
        MEETINT_NOT_FOUND = 2,
        NETWORK_ERROR = 3,
        PASSWORD_ERROR = 4,
    };
    Q_ENUM(MEETING_JOIN_TYPE)

    // Video canvas sizes; every base size has a rotated variant at CLS_BASE_TYPE_COUNT + base.
    enum CanvaLayoutSize : int {
        CLS_QCIF,
        CLS_CIF,
        CLS_VGA,
        CLS_PAL,
        CLS_HVGA,
        CLS_QVGA,
        CLS_HD720P,
        CLS_WQVGA,
        CLS_W448P,
        CLS_SD448P,
        CLS_W288P,
        CLS_W576,
        CLS_FOURCIF,
        CLS_FOURSIF,
        CLS_XGA,
        CLS_WVGA,
        CLS_DCIF,
        CLS_SIF,
        CLS_QSIF,
        CLS_SD480P,
        CLS_SQCIF,
        CLS_SCIF,
        CLS_HD1080P,
        CLS_CUS480,
        // Standing right after the base sizes, this equals their number, 24. CLS_HD720P is 6, so
        // CLS_HD720P_R is 24 + 6 = 30. A new base size goes above this line and its rotated twin
        // at the same place in the second run, or the offset no longer fits.
        CLS_BASE_TYPE_COUNT,
        CLS_QCIF_R = CLS_BASE_TYPE_COUNT,
        CLS_CIF_R,
        CLS_VGA_R,
        CLS_PAL_R,
        CLS_HVGA_R,
        CLS_QVGA_R,
        CLS_HD720P_R,
        CLS_WQVGA_R,
        CLS_W448P_R,
        CLS_SD448P_R,
        CLS_W288P_R,
        CLS_W576_R,
        CLS_FOURCIF_R,
        CLS_FOURSIF_R,
        CLS_XGA_R,
        CLS_WVGA_R,
        CLS_DCIF_R,
        CLS_SIF_R,
        CLS_QSIF_R,
        CLS_SD480P_R,
        CLS_SQCIF_R,
        CLS_SCIF_R,
        CLS_HD1080P_R,
        CLS_CUS480_R,
    };
    Q_ENUM(CanvaLayoutSize)

    explicit MeetingRoom(QObject *parent = nullptr);
    // Copies every field, the members, requests, self and recordings; not the parent.
    MeetingRoom(const MeetingRoom &other);
    // Unlike the copy constructor, this emits membersChanged and requestsChanged, since the target
    // may already be in use by QML. Parent and connections of the target stay, and assigning a
    // room to itself does nothing.
    MeetingRoom &operator=(const MeetingRoom &other);
    ~MeetingRoom() override = default;

    int getId() const { return id; }
    QString getName() const { return name; }
    QString getOwnerId() const { return owner; }
    QString getCreatorId() const { return creator; }
    QString getJoinNum() const { return joinNum; }
    MeetingZone getZone() const { return zone; }
    MeetingType getType() const { return type; }
    QString getNumber() const { return number; }
    QString getPin() const { return pin; }
    QString getDesc() const { return desc; }
    int getOnlineCount() const;
    int getMemberCount() const { return m_members.size(); }
    MeetingAVType getCallType() const { return call_type; }
    int getConnectCount() const { return connect_count; }
    QString getExtraData() const { return extraData; }
    // The address of a field inside this room: it is valid as long as the room lives and must not
    // be deleted.
    MeetingMember *getSelf() { return &self; }
    QString getLastRunningTime() const { return lastRunningTime; }
    QString getRunTime() const { return runTime; }
    QString getStartTime() const { return startTime; }
    QString getEndTime() const { return endTime; }
    QString getCreateTime() const { return createTime; }
    bool getIsRunning() const { return isRunning; }
    ConfZoneOrderType getOrderType() const { return orderType; }
    QJsonArray getMeetingRecords() const { return meetingRecords; }
    int gettotal() const { return total; }
    int getpages() const { return pages; }

    // List properties over this room's own vectors; valid until membersChanged/requestsChanged.
    QQmlListProperty<MeetingMember> getMembers();
    QQmlListProperty<MemberRequest> getRequests();

    // These are references to the live vectors, so a later setter call changes what the caller
    // sees; copy the vector to keep a snapshot.
    const QVector<MeetingMember> &memberVector() const { return m_members; }
    const QVector<MemberRequest> &requestVector() const { return m_requests; }
    void setMembers(const QVector<MeetingMember> &members);
    void setRequests(const QVector<MemberRequest> &requests);
    // Adds at the end without looking for a duplicate, so a request appended twice is listed
    // twice.
    void appendRequest(const MemberRequest &request);

    // Writing connect_count directly sends no signal; this call does, even when the count stays
    // the same.
    void setConnectCount(int count);

    Q_INVOKABLE QStringList getMemberList() const;
    // The pointer is dereferenced at once, so it must not be null.
    bool isChanged(MeetingRoom *other) const;

    // From here to pages, each field has its line in copyFields; a new one needs its own there, or
    // copies of the room lose it.
    int id = -1;
    QString name;
    QString owner;
    QString creator;
    MeetingZone zone = Unknown;
    MeetingType type = InOut;
    QString number;
    QString pin;
    QString desc;
    MeetingAVType call_type = VideoMeeting;
    int connect_count = 0;
    QString extraData;
    // Held by value apart from m_members, so a change to the user's entry in one does not show in
    // the other.
    MeetingMember self;
    // Has no property, so it serves C++ code; isChanged compares it.
    bool youAreIn = false;
    // Kept as text; MeetingTableModel turns it into a number through MeetingTime::sortKey to order
    // rooms.
    QString lastRunningTime;
    bool isRunning = false;
    QString joinNum;
    QString startTime;
    QString endTime;
    ConfZoneOrderType orderType = ORDER_NONE;
    QString createTime;
    // Already JSON, and handed on unchanged by the property and by the model's meetingRecordArray
    // role.
    QJsonArray meetingRecords;
    QString runTime;
    int total = 1;
    int pages = 1;

signals:
    void selfChanged();
    void connectCountChanged();
    // QML re-reads the list properties on these instead of keeping pointers into a replaced vector.
    void membersChanged();
    void requestsChanged();

private:
    void copyFields(const MeetingRoom &other);

    QVector<MeetingMember> m_members;
    QVector<MemberRequest> m_requests;
    // QQmlListProperty keeps a pointer to this list and not a copy, so the list has to live in the
    // room and not in getMembers. It owns nothing: the elements belong to m_members.
    QList<MeetingMember *> m_memberPointers;
    QList<MemberRequest *> m_requestPointers;
};

// Lets a room travel in a QVariant, which copies it through the copy constructor and so without
// its parent.
Q_DECLARE_METATYPE(MeetingRoom)
