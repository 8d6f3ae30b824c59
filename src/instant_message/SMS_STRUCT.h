#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One read receipt of a chat message.
struct SMS_READ_RECORD
{
    QString smsAddr; // the account that read the message
    QString readDate; // when it was read
    int readBySelf = 0;
};

// One chat message as it travels between the IM adapter, the database and the messaging facade.
// Copied by value; the Qt members are implicitly shared, so a copy is cheap.
struct SMS_STRUCT
{
    QString from; // sender account (part before "@"); the own number for an outgoing message
    QString to; // recipient account or room id (part before "@")
    QString text; // body as sent on the wire (compact JSON)
    int type = 0; // InstanceMessage::MessageType, also the library's MESSAGE_BODY_TYPE
    bool groupTalk = false;
    QString uuid; // unique per message
    int smsFlag = 0; // InstanceMessage::MessageStatu
    QString sendTime; // "yyyy-MM-dd hh:mm:ss" for messages made here
    int messageId = -1;
    int securityLevel = -1;
    QString localFile;
    QString remoteFileName;
    QString fileSize;
    int percent = 100; // attachment transfer progress; 100 when there is no attachment
    int totalPack = -1;
    int currentPack = -1;
    int refNumber = -1;
    QList<SMS_READ_RECORD> readRecords;
};

Q_DECLARE_METATYPE(SMS_STRUCT)
