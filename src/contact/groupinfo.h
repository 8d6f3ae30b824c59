#pragma once

#include "contact/contactinfo.h"

#include <QList>
#include <QMetaType>
#include <QString>

class ContactListModel;

// One company contact group as the application server lists it, with its members. A value:
// copies share the member model, which only free() deletes.
class GroupInfo
{
public:
    QString getName() const { return name; }
    void setName(const QString &value) { name = value; }
    QString getID() const { return id; }
    void setID(const QString &value) { id = value; }
    int getOnline() const { return online; }
    void setOnline(int value) { online = value; }
    QString getCount() const { return count; }
    void setCount(const QString &value) { count = value; }
    QList<ContactInfo> getMembers() const { return members; }
    void setMembers(const QList<ContactInfo> &value) { members = value; }

    // The members as a list model, made (without a parent) at the first call.
    ContactListModel *getP_contactListModel();
    void free();

private:
    QString name;
    QString id;
    // No answer of the server carries it: a group starts with nobody counted online.
    int online = 0;
    QString count;
    QList<ContactInfo> members;
    ContactListModel *p_contactListModel = nullptr;
};

Q_DECLARE_METATYPE(GroupInfo)
