/*
 * Turns a search text into one HTTP request and its JSON answer into contact rows. Storing the
 * text emits a signal that starts the request step; the manager's finished signal later leads to
 * the parsing step. The pointer to the current reply ties the two together, since an answer counts
 * only while its reply is still that one. The text rides along as a property of the reply, so the
 * rows go out with the text they were asked for.
 */
#include "contactsearchdata.h"

#include "contact/contactlookup.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {
const char kTextProperty[] = "searchText";
} // namespace

ContactSearchData::ContactSearchData(QObject *parent)
    : QObject(parent)
{
    // Both ends are this object, so an emit on its own thread runs run() before setSearchText()
    // returns.
    connect(this, &ContactSearchData::updateSearchText, this, &ContactSearchData::run);
}

void ContactSearchData::setSearchText(const QString &text)
{
    searchText = text;
    emit updateSearchText();
}

void ContactSearchData::init()
{
    // The guard also keeps finished() connected once; a second connection would call
    // replyFinished() twice for the same reply.
    if (!manager) {
        manager = new QNetworkAccessManager(this);
        connect(manager, &QNetworkAccessManager::finished, this, &ContactSearchData::replyFinished);
    }
    url = SoftPhoneManager::instance()->getSearchFriend() + QStringLiteral("?phones=");
}

void ContactSearchData::run()
{
    init();
    qDebug() << "ContactSearchData is runing";
    // Only the newest search may fill the rows: the one before it is given up.
    if (QNetworkReply *previous = m_current) {
        m_current = nullptr; // before abort(), whose finished() arrives at once
        previous->abort();
    }

    // Encoding keeps a typed "&" or "#" inside the phones value: "1&2" is sent as "1%262".
    QNetworkRequest request(QUrl(url + QString::fromLatin1(QUrl::toPercentEncoding(searchText))));
    request.setSslConfiguration(TlsConfig::configuration());
    QNetworkReply *reply = manager->get(request);
    reply->setProperty(kTextProperty, searchText);
    connect(reply, &QNetworkReply::sslErrors, reply, [](const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            qWarning() << "contact search: certificate refused:" << error.errorString();
    });
    m_current = reply;
}

void ContactSearchData::replyFinished(QNetworkReply *reply)
{
    // Scheduled before the check below, so that a reply given up is freed as well.
    reply->deleteLater();
    if (reply != m_current)
        return; // given up for a newer search
    m_current = nullptr;
    // A failed request has no result, whatever body the server sent with its error status.
    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << "contact search failed:" << reply->errorString();
        return;
    }

    const QByteArray body = reply->readAll();
    if (body.isEmpty())
        return;
    const QJsonObject answer = ContactLookup::parseAnswer(body);
    qDebug() << " ba:" << body.size();
    // Only a JSON true passes; a missing key or the string "true" ends here, with no signal and
    // the earlier contactList kept.
    if (answer.value(QLatin1String("success")) != QJsonValue(true))
        return;

    contactList.clear();
    const QJsonArray list = answer.value(QLatin1String("list")).toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject entry = value.toObject();
        ContactInfo info;
        info.phone = entry.value(QLatin1String("phone")).toString();
        info.sipNumber = entry.value(QLatin1String("id")).toString();
        info.headImage = entry.value(QLatin1String("image")).toString();
        info.name = entry.value(QLatin1String("nickName")).toString();
        contactList.append(info);
    }
    emit sipIdSoundSignal(reply->property(kTextProperty).toString(), contactList);
}
