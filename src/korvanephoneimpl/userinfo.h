#pragma once

#include <QMetaType>
#include <QString>

// One member of a group as the telephony interface reports it.
class UserInfo
{
public:
    QString getID() const { return id; }
    void setID(const QString &value) { id = value; }
    QString getName() const { return name; }
    void setName(const QString &value) { name = value; }
    QString getIcon() const { return icon; }
    void setIcon(const QString &value) { icon = value; }
    int getUserType() const { return userType; }
    void setUserType(int value) { userType = value; }
    bool getOnline() const { return online; }
    void setOnline(bool value) { online = value; }

    // Online members first; among equals, by id.
    bool operator<(const UserInfo &other) const;
    // The user type is not part of a member's identity.
    bool operator==(const UserInfo &other) const;

private:
    QString id;
    QString name;
    QString icon;
    int userType = 0;
    bool online = false;
};

Q_DECLARE_METATYPE(UserInfo)
