/*
 * Fetches the contact groups in one blocking pass and turns the JSON into GroupInfo values. The
 * addresses have to be set beforehand. The pass requests the cookie address first and then the
 * group address through the same manager, so that cookies from the first answer go with the second
 * request. Whether it succeeds, fails or is cut short, it ends with one signal, whose list is
 * empty when no group was read; GroupListModel needs that signal to stop the thread.
 */
#include "remotegroupgetter.h"

#include "contact/contactlookup.h"
#include "softphonemanager/softphonemanager.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopedPointer>
#include <QUrl>
#include <QUrlQuery>

namespace {
QString encoded(const QString &value)
{
    // The encoded form is plain ASCII, so fromLatin1() loses nothing: "a+b" becomes "a%2Bb".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString text(const QJsonObject &object, const char *key)
{
    // A missing key or a value that is not a string gives an empty string, which the fallbacks in
    // processContacts() test for.
    return object.value(QLatin1String(key)).toString();
}
} // namespace

RemoteGroupGetter::RemoteGroupGetter(QObject *parent)
    : QObject(parent)
{
}

void RemoteGroupGetter::setAddresses(const QString &cookieUrl, const QString &groupUrl)
{
    // There is no lock: call this only while no fetch runs, as startget() reads both members on
    // its own thread.
    m_cookieUrl = cookieUrl;
    m_groupUrl = groupUrl;
}

QString RemoteGroupGetter::currentGroupUrl()
{
    SoftPhoneManager *config = SoftPhoneManager::instance();
    QString address = config->getDefaultAddress();
    // The path added below begins with "/", so one trailing slash is removed to avoid a double
    // one.
    if (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    QString phone = config->getPhone();
    if (phone.isEmpty())
        phone = config->getRegisteredSip();
    const QString renterId = config->value(config->getUserFile(), QStringLiteral("renterId"), QVariant()).toString();

    // Encoded here, so that a "+" or an "&" in a value reaches the server as itself.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("phone"), encoded(phone));
    // The stored text "undefined" counts as no value, and the parameter is then left out.
    if (!renterId.isEmpty() && renterId != QLatin1String("undefined"))
        query.addQueryItem(QStringLiteral("renterId"), encoded(renterId));
    QUrl url(address + QStringLiteral("/mobile/getContact.do"));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

// The manager is made here and not in the constructor because it belongs to the thread that
// creates it, and GroupListModel moves the getter to its worker after construction.
void RemoteGroupGetter::startget()
{
    // A fresh cookie store for every fetch, freed with it.
    manager = new QNetworkAccessManager(this);
    manager->setTransferTimeout(kTransferTimeoutMs);

    QList<GroupInfo> groups;
    // A wait that returns before its reply finished was ended by a quit of the thread: the fetch
    // is given up, its reply aborted here, on the thread that owns it.
    QScopedPointer<QNetworkReply> cookie(ContactLookup::getAndWait(manager, m_cookieUrl));
    // Only completion is tested: a cookie request that finished with an error still lets the group
    // request go ahead.
    if (cookie->isFinished()) {
        QScopedPointer<QNetworkReply> reply(ContactLookup::getAndWait(manager, m_groupUrl));
        if (reply->isFinished()) {
            if (reply->error() != QNetworkReply::NoError)
                qWarning() << "contact groups: the request failed:" << reply->errorString();
            groups = processContacts(reply->readAll());
        } else {
            qDebug() << "contact groups: fetch cut short";
            reply->abort();
        }
    } else {
        qDebug() << "contact groups: fetch cut short";
        cookie->abort();
    }
    // The reply is a child of the manager, so it must go first; otherwise the scoped pointer would
    // delete it a second time.
    cookie.reset();
    delete manager;
    manager = nullptr;
    emit groupdataincomming(groups);
}

QList<GroupInfo> RemoteGroupGetter::processContacts(const QByteArray &body)
{
    QList<GroupInfo> groups;
    if (body.isEmpty())
        return groups;
    // A missing "data" key gives an empty array, and so an empty list.
    const QJsonArray data = ContactLookup::parseAnswer(body).value(QLatin1String("data")).toArray();
    for (const QJsonValue &groupValue : data) {
        const QJsonObject groupObject = groupValue.toObject();
        GroupInfo group;
        group.setName(text(groupObject, "groupName"));
        // The numeric id 12 becomes "12"; a missing or non-numeric one becomes "0".
        group.setID(QString::number(groupObject.value(QLatin1String("groupId")).toInt()));
        QList<ContactInfo> members;
        const QJsonArray contacts = groupObject.value(QLatin1String("contacts")).toArray();
        for (const QJsonValue &contactValue : contacts) {
            const QJsonObject contact = contactValue.toObject();
            ContactInfo member;
            member.headImage = text(contact, "image");
            member.phone = text(contact, "phone");
            member.name = text(contact, "nickName");
            // The phone number stands in for missing fields: a contact with only phone "1001" gets
            // "1001" as its name and its sipNumber.
            if (member.name.isEmpty())
                member.name = member.phone;
            member.sipNumber = text(contact, "sipPhone");
            if (member.sipNumber.isEmpty())
                member.sipNumber = member.phone;
            members.append(member);
        }
        group.setMembers(members);
        qDebug() << "group.name=" << group.getName();
        groups.append(group);
    }
    return groups;
}
