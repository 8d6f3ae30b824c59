/*
 * Turns phone numbers into contact records by asking the application server and waiting for the
 * answer. The constructor makes one request for the cookie and builds the address prefix;
 * getContact() then sends the look-up through the same network manager, so that the cookie goes
 * with it, and maps each entry of the answer's "list" to one record. ContactLookup does the
 * waiting, parsing and avatar storage for both.
 */
#include "singlecontactupdater.h"

#include "contactlookup.h"
#include "softphonemanager/softphonemanager.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {
const int kTransferTimeoutMs = 5000;
}

SingleContactUpdater::SingleContactUpdater(QObject *parent)
    : QObject(parent)
    , manager(new QNetworkAccessManager(this))
{
    // The manager applies the timeout to requests started after this call, so it is set before the
    // cookie request.
    manager->setTransferTimeout(kTransferTimeoutMs);
    // Only the cookie the server sets matters; it stays in the manager's jar for the look-up.
    ContactLookup::getAndWait(manager, SoftPhoneManager::instance()->getCookieUrl())->deleteLater();
    url = SoftPhoneManager::instance()->getGetSip() + QStringLiteral("?phones=");
}

QList<CONTACT_STRUCT> SingleContactUpdater::getContact(const QString &phones)
{
    const QString request = ContactLookup::lookupUrl(url, phones);
    qDebug() << "request contact:" << request;
    QNetworkReply *reply = ContactLookup::getAndWait(manager, request);
    // An aborted reply is closed already; it has nothing to read.
    const QByteArray body = reply->isReadable() ? reply->readAll() : QByteArray();
    qDebug() << "reply:" << body.size() << reply->errorString();
    reply->deleteLater();

    QList<CONTACT_STRUCT> contacts;
    if (body.isEmpty())
        return contacts;
    // A missing "list", or one that is no array, converts to an empty array and ends in the empty
    // result.
    const QJsonArray list = ContactLookup::parseAnswer(body).value(QStringLiteral("list")).toArray();
    if (list.isEmpty())
        return contacts;
    const QString folder = ContactLookup::avatarFolder();
    for (const QJsonValue &value : list) {
        // An entry that is no object reads as an empty one and still adds a record.
        const QJsonObject entry = value.toObject();
        const QString sex = entry.value(QStringLiteral("sex")).toString();
        CONTACT_STRUCT contact;
        contact.sipuri = entry.value(QStringLiteral("phone")).toString();
        contact.name = entry.value(QStringLiteral("name")).toString();
        contact.nickName = entry.value(QStringLiteral("nickName")).toString();
        contact.picname
            = ContactLookup::store(folder, contact.sipuri, entry.value(QStringLiteral("imageBase")).toString(), sex,
                                   ContactLookup::WithoutAvatar::StandIn);
        // Exactly "G" gives 1; a missing or different text gives 0.
        contact.sex = sex == QLatin1String("G") ? 1 : 0;
        contacts.append(contact);
    }
    return contacts;
}
