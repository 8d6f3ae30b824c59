#pragma once

#include "chatwire_global.h"
#include "contact.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class QTimer;

namespace chatwire {

class ImContactEventReciever;

// The library's contact and contact-card tools. Nothing is sent from here: subscriptions are only
// completed and logged. It lives in the library's namespace, apart from the program's own class of
// the same name.
class CHATWIRE_EXPORT ContactManager
{
public:
    ContactManager();
    ~ContactManager();

    ContactManager(const ContactManager &) = delete;
    ContactManager &operator=(const ContactManager &) = delete;

    void setContactEventReciever(ImContactEventReciever *receiver);
    int subScribe(QString jid, QString text);
    int unSubScribe(QString jid, QString text);
    int acceptSubScribe(QString jid, bool accept);
    void uploadVCardInfo(QString vcard);
    QStringList getGroupList();
    QList<Contact> getAllContactList();
    QList<Contact> getContactList(QString group);
    bool jsonToContact(Contact &contact, QString json);
    void doSubScribeIncomingRequest(QString &from, Contact &contact);
    void doNotifyContactInfoIncoming(QString jid, Contact &contact, QStringList groups);
    void donotifyownerVcardinforevieved(QString vcard);
    QString getImageEncodeStr(QString path, float rate);

private:
    QString completeJid(const QString &jid) const;

    ImContactEventReciever *m_receiver = nullptr;
    QMap<QString, Contact> m_contacts;
    QMap<QString, Contact> m_requests;
    QString m_domain;
    Contact m_owner;
    QString m_ownerVcard;
    qint64 m_vcardStamp = 0;
    QTimer *m_timer = nullptr;
};

} // namespace chatwire
