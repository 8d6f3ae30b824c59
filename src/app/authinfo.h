/*
 * Declares the account as a set of text properties that QML can bind to. Four display texts are
 * read through orUnknown(), the others exactly as stored. Writes through the slots meet in
 * assign(), while the cellphone has a setter with a rule of its own.
 */
#pragma once

#include <QObject>
#include <QString>

// The signed-in account as the login and profile pages fill it: identity, SIP credentials and the
// texts the pages show. A page hands its item to AppState, which starts registration with it.
class AuthInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString companyID READ companyID WRITE setCompanyID NOTIFY companyIDChanged)
    Q_PROPERTY(QString companyName READ companyName WRITE setCompanyName NOTIFY companyNameChanged)
    Q_PROPERTY(QString domain READ domain WRITE setDomain NOTIFY domainChanged)
    Q_PROPERTY(QString passwd READ passwd WRITE setPasswd NOTIFY passwdChanged)
    Q_PROPERTY(QString realm READ realm WRITE setRealm NOTIFY realmChanged)
    Q_PROPERTY(QString userIDCradName READ userIDCradName WRITE setUserIDCradName NOTIFY userIDCradNameChanged)
    Q_PROPERTY(QString userPersonIDName READ userPersonIDName WRITE setUserPersonIDName NOTIFY userPersonIDNameChanged)
    Q_PROPERTY(QString userTypeName READ userTypeName WRITE setUserTypeName NOTIFY userTypeNameChanged)
    Q_PROPERTY(QString userid READ userid WRITE setUserid NOTIFY useridChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString cellphone READ cellphone WRITE setCellphone NOTIFY cellphoneChanged)

public:
    // An item made without a parent belongs to its creator; AppState follows the current one
    // through a QPointer, which turns null when the item is deleted.
    explicit AuthInfo(QObject *parent = nullptr);

    QString companyID() const { return m_companyID; }
    // Writing this reading back would store the placeholder as a real text, which then no longer
    // follows the language.
    QString companyName() const { return orUnknown(m_companyName); }
    QString domain() const { return m_domain; }
    QString passwd() const { return m_passwd; }
    QString realm() const { return m_realm; }
    QString userIDCradName() const { return orUnknown(m_userIDCradName); }
    QString userPersonIDName() const { return orUnknown(m_userPersonIDName); }
    QString userTypeName() const { return orUnknown(m_userTypeName); }
    QString userid() const { return m_userid; }
    QString username() const { return m_username; }
    QString cellphone() const { return m_cellphone; }

    // Unlike the slots below, this one stays silent when the value is equal, so setting the same
    // number twice gives one signal.
    void setCellphone(const QString &cellphone);

public slots:
    // Each announces its property even when the value stays; a handler that sets the same property
    // again while the announcement runs is ignored.
    void setCompanyID(QString var);
    void setCompanyName(QString var);
    // AppState follows changes of the domain and the user id to refresh the copy that other
    // threads read.
    void setDomain(QString var);
    void setPasswd(QString var);
    void setRealm(QString var);
    void setUserIDCradName(QString var);
    void setUserPersonIDName(QString var);
    void setUserTypeName(QString var);
    void setUserid(QString var);
    void setUsername(QString var);

signals:
    // The signals carry no value: a handler calls the getter, which by then returns the new text.
    void companyIDChanged();
    void companyNameChanged();
    void domainChanged();
    void passwdChanged();
    void realmChanged();
    void userIDCradNameChanged();
    void userPersonIDNameChanged();
    void userTypeNameChanged();
    void useridChanged();
    void usernameChanged();
    void cellphoneChanged();

private:
    // A text the server has not given yet reads as "unknown".
    static QString orUnknown(const QString &field);
    // The last argument points to the signal to emit, so one body serves ten properties. The flag
    // must be the one that belongs to the field, or setting one property would block another.
    void assign(bool &busy, QString &field, const QString &value, void (AuthInfo::*changed)());

    QString m_companyID;
    // This and the other texts below start out null, which orUnknown() tells apart from empty.
    QString m_companyName;
    QString m_domain;
    QString m_passwd;
    QString m_realm;
    QString m_userIDCradName;
    QString m_userPersonIDName;
    QString m_userTypeName;
    QString m_userid;
    QString m_username;
    QString m_cellphone;

    // Each flag is true only while assign() announces its property. They are plain bools without a
    // lock, so an item must be set from one thread.
    bool m_companyIDBusy = false;
    bool m_companyNameBusy = false;
    bool m_domainBusy = false;
    bool m_passwdBusy = false;
    bool m_realmBusy = false;
    bool m_userIDCradNameBusy = false;
    bool m_userPersonIDNameBusy = false;
    bool m_userTypeNameBusy = false;
    bool m_useridBusy = false;
    bool m_usernameBusy = false;
};
