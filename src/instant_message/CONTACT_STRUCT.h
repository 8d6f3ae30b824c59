#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One row of the contacts table; the SIP number lives in sip_contacts, keyed by phone1.
struct CONTACT_STRUCT
{
    int id = -1;
    QString name;
    char sex = 0; // 1 a woman (the server's sex code "G"), 0 otherwise
    QString nickName;
    QString picname; // head image: a file path or URL
    QList<QString> phones; // entries 0 to 4 are phone1 to phone5
    QString address;
    QString zone;
    QString sipuri;
    unsigned char has_phonebook = 0;
    // 2 means "not known": storing the record over an existing contact keeps the stored value.
    unsigned char from_friend = 2;
    unsigned char to_friend = 2;
    QString invite_message;
    QString time_friend;
    char has_manual = 0;
};

Q_DECLARE_METATYPE(CONTACT_STRUCT)
