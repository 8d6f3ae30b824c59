/*
 * Carries one request as public fields that QML reads through read-only properties. Copying goes
 * through copyFields, so that the class can serve as a value type despite being a QObject.
 */
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// One pending request of a participant to speak, as the server lists it under the member.
class MemberRequest : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString number READ getNumber NOTIFY numberChanged)
    Q_PROPERTY(int requestType READ getRequestType NOTIFY requestTypeChanged)
    Q_PROPERTY(int index READ getIndex NOTIFY indexChanged)
    Q_PROPERTY(MEMBER_REQUEST_SPEAK_TYPE requestStatus READ getRequestStatus NOTIFY requestStatusChanged)
    Q_PROPERTY(int conf_id READ getConf_id NOTIFY conf_idChanged)
    Q_PROPERTY(int member_id READ getMember_id NOTIFY member_idChanged)

public:
    enum MEMBER_REQUEST_SPEAK_TYPE : int {
        REQ_PENDING = 0,
        REQ_ACCEPT = 1,
        REQ_REJECTED = 2,
        REQ_IGNORED = 3,
    };
    Q_ENUM(MEMBER_REQUEST_SPEAK_TYPE)

    explicit MemberRequest(QObject *parent = nullptr);
    // Q_DECLARE_METATYPE needs a public copy constructor, and QObject disables its own, so the
    // compiler cannot supply this one.
    MemberRequest(const MemberRequest &other);
    MemberRequest &operator=(const MemberRequest &other);
    ~MemberRequest() override = default;

    int getRequestType() const { return requestType; }
    int getIndex() const { return index; }
    int getConf_id() const { return conf_id; }
    int getMember_id() const { return member_id; }
    MEMBER_REQUEST_SPEAK_TYPE getRequestStatus() const { return requestStatus; }
    QString getNumber() const { return number; }

    // -1 stands for a number not filled in yet. Assigning a field emits nothing: whoever changes
    // one that QML already shows must also emit its signal, or bindings keep the old value.
    int requestType = -1;
    int index = -1;
    int conf_id = -1;
    int member_id = -1;
    MEMBER_REQUEST_SPEAK_TYPE requestStatus = REQ_PENDING;
    QString number;

signals:
    void requestTypeChanged();
    void indexChanged();
    void conf_idChanged();
    void member_idChanged();
    void requestStatusChanged();
    void numberChanged();

private:
    void copyFields(const MemberRequest &other);
};

// Lets both types be held in a QVariant; this has to stand outside the class, after its full
// definition.
Q_DECLARE_METATYPE(MemberRequest)
Q_DECLARE_METATYPE(MemberRequest::MEMBER_REQUEST_SPEAK_TYPE)
