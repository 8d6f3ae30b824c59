/*
 * Handles contact data in three ways: it answers subscription calls locally, fills Contact records
 * from JSON, and passes incoming events on to one registered receiver. Contact keeps its texts as
 * UTF-8 std::string while the receiver takes QString, so values are converted at that border. The
 * receiver may be unset, in which case events are dropped silently; set it before events are due.
 */
#include "contactmanager.h"

#include "imagecodec.h"
#include "imcontacteventreciever.h"
#include "outsidejson.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace chatwire {

namespace {
QString fromUtf8(const std::string &text)
{
    // The length is passed explicitly, so a text with an embedded zero byte is not cut short
    // there.
    return QString::fromUtf8(text.data(), int(text.size()));
}
} // namespace

// The interface's destructor is defined out of line here, so receivers that derive from it depend
// on this file being linked.
ImContactEventReciever::~ImContactEventReciever() = default;

// The timer has no parent, so no other object frees it and the destructor must.
ContactManager::ContactManager()
    : m_timer(new QTimer())
{
}

ContactManager::~ContactManager()
{
    delete m_timer;
}

void ContactManager::setContactEventReciever(ImContactEventReciever *receiver)
{
    // The pointer is borrowed, not owned: the receiver must outlive its registration, or be
    // replaced by null before it is destroyed.
    m_receiver = receiver;
}

QString ContactManager::completeJid(const QString &jid) const
{
    // An address that already has an "@" is kept whole; otherwise the domain is added, so with
    // domain "d" the name "bob" becomes "bob@d".
    if (jid.contains(QLatin1Char('@')))
        return jid;
    return jid + QLatin1Char('@') + m_domain;
}

int ContactManager::subScribe(QString jid, QString text)
{
    Q_UNUSED(text)
    qDebug().noquote() << "[subScribe]: subscribe() :" << completeJid(jid);
    // 1 is returned for any input, so it tells the caller nothing about the address.
    return 1;
}

int ContactManager::unSubScribe(QString jid, QString text)
{
    Q_UNUSED(text)
    qDebug().noquote() << "[unSubScribe]: unSubScribe() :" << completeJid(jid);
    return 1;
}

int ContactManager::acceptSubScribe(QString jid, bool accept)
{
    Q_UNUSED(accept)
    completeJid(jid);
    return 1;
}

void ContactManager::uploadVCardInfo(QString vcard)
{
    Q_UNUSED(vcard)
}

QStringList ContactManager::getGroupList()
{
    return {};
}

QList<Contact> ContactManager::getAllContactList()
{
    return {};
}

QList<Contact> ContactManager::getContactList(QString group)
{
    Q_UNUSED(group)
    QList<Contact> contacts;
    // QMap iterates in ascending key order, so the list comes out sorted by key, not by insertion;
    // the entries are copies, and changing them leaves the map as it was.
    for (auto it = m_contacts.constBegin(); it != m_contacts.constEnd(); ++it) {
        qDebug().noquote() << "[getContactList]:" << it.key();
        contacts.append(it.value());
    }
    return contacts;
}

// Merges JSON into an existing contact: members that are absent, null or unknown leave their
// fields as they were. False means no object or an empty one, with contact untouched; true means a
// non-empty object was read, even if none of its members was recognised.
bool ContactManager::jsonToContact(Contact &contact, QString json)
{
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonDocument document = OutsideJson::parse(json.toUtf8(), &verdict);
    // Only the length is logged, which keeps the contact's details out of the log.
    if (verdict == OutsideJson::DuplicateName)
        qWarning().noquote() << "[jsonToContact]: refused a contact of" << json.size()
                             << "characters that names a JSON member twice";
    const QJsonObject object = document.object();
    if (!document.isObject() || object.isEmpty())
        return false;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonValue value = it.value();
        if (value.isNull())
            continue;
        const QString &key = it.key();
        if (key == QLatin1String("name")) {
            // Unlike the sex, photo and address texts below, an empty name, or one that is not a
            // string, overwrites the old one with an empty text.
            contact.name = value.toString().toUtf8().toStdString();
        } else if (key == QLatin1String("phone")) {
            qDebug().noquote() << "[jsonToContact]: phone type" << int(value.type());
            // Each element replaces the one before, so ["1","2"] leaves "2". A value that is not
            // an array converts to an empty one, and the old phone stays.
            for (const QJsonValue element : value.toArray())
                contact.phone = element.toString().toUtf8().toStdString();
        } else if (key == QLatin1String("sex") || key == QLatin1String("photo_path")
                   || key == QLatin1String("address")) {
            // toString() gives an empty text for a number or object, so a value of the wrong type
            // is skipped just like an empty one.
            const QString text = value.toString();
            if (text.isEmpty())
                continue;
            // A reference picks the target field, so the single assignment below writes straight
            // into the contact.
            std::string &field = key == QLatin1String("sex") ? contact.sex
                : key == QLatin1String("photo_path")         ? contact.photoPath
                                                             : contact.address;
            field = text.toUtf8().toStdString();
        }
    }
    return true;
}

void ContactManager::doSubScribeIncomingRequest(QString &from, Contact &contact)
{
    if (m_receiver)
        m_receiver->subScribeRequestIncoming(from, fromUtf8(contact.subscription), fromUtf8(contact.requestText));
}

void ContactManager::doNotifyContactInfoIncoming(QString jid, Contact &contact, QStringList groups)
{
    // The groups come from the argument, not from contact.groups, so the caller must pass them
    // itself.
    if (m_receiver)
        m_receiver->contactInfoIncoming(jid, fromUtf8(contact.subscription), contact.online, contact.friendOf, groups);
}

void ContactManager::donotifyownerVcardinforevieved(QString vcard)
{
    if (m_receiver)
        m_receiver->ownerVcardRecieved(vcard);
}

QString ContactManager::getImageEncodeStr(QString path, float rate)
{
    return encodeImage(path, rate, ImageEncoding::PlainWithLog);
}

} // namespace chatwire
