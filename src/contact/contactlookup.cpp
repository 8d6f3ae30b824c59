/*
 * Provides the steps of a contact look-up: building the address, fetching it with a blocking wait,
 * reading the JSON body and turning an answered avatar into a picture path. The functions keep no
 * state of their own between calls, so each result is handed on by the caller.
 */
#include "contactlookup.h"

#include "libchatwire/boundedimageloader.h"
#include "outsidejson.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/tlsconfig.h"

#include <QDebug>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

QString ContactLookup::avatarFolder()
{
    QString path;
    FileManager::getInstance()->getUserPath(path, QStringLiteral("smsFile/contact_images/"));
    return path;
}

QString ContactLookup::store(const QString &folder, const QString &phone, const QString &imageBase, const QString &sex,
                             WithoutAvatar withoutAvatar)
{
    // The server's number becomes a file name: it must stay one plain name inside the folder.
    if (folder.isEmpty() || !FileManager::isSafeFileBaseName(phone)) {
        qWarning() << "contact avatar: the number cannot name a file:" << phone;
        return FileManager::defaultHeadImage(sex);
    }
    const QString path = folder + phone + QStringLiteral(".jpg");
    // Without a picture nothing is written, and the path returned for AvatarPath may name a file
    // that does not exist.
    if (imageBase.isEmpty())
        return withoutAvatar == WithoutAvatar::AvatarPath ? path : FileManager::defaultHeadImage(sex);
    // Every view of the avatar decodes this file: a picture beyond the bounds is not written, and the
    // one there before stays.
    const QByteArray picture = QByteArray::fromBase64(imageBase.toLatin1());
    if (!BoundedImageLoader::acceptable(picture, QStringLiteral("the avatar of ") + phone))
        return QFileInfo::exists(path) ? path : FileManager::defaultHeadImage(sex);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a view does not read
    // a half-written avatar and a failed write leaves the earlier one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(picture) < 0 || !file.commit())
        qWarning() << "contact avatar: cannot write" << path;
    return path;
}

QString ContactLookup::lookupUrl(const QString &baseUrl, const QString &phones)
{
    // The numbers follow baseUrl directly and the tenant is joined with "&", so baseUrl must end
    // inside a query, at the start of the numbers' value. "+4912" is appended as "%2B4912".
    QString url = baseUrl + QString::fromLatin1(QUrl::toPercentEncoding(phones));
    const QString renterId = SoftPhoneManager::s_value(QStringLiteral("renterId")).toString();
    if (!renterId.isEmpty() && renterId != QLatin1String("undefined"))
        url += QStringLiteral("&renterId=") + QString::fromLatin1(QUrl::toPercentEncoding(renterId));
    return url;
}

QJsonObject ContactLookup::parseAnswer(const QByteArray &body)
{
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonDocument document = OutsideJson::parse(body, &verdict);
    if (verdict != OutsideJson::Accepted || !document.isObject()) {
        qWarning() << "contact look-up: the answer is no JSON object:"
                   << (verdict != OutsideJson::Accepted ? OutsideJson::describe(verdict) : "not an object");
        return QJsonObject();
    }
    return document.object();
}

// The reply comes back after a failure too, so checking its error and freeing it are left to the
// caller.
QNetworkReply *ContactLookup::getAndWait(QNetworkAccessManager *manager, const QString &url)
{
    QNetworkRequest request {QUrl(url)};
    request.setSslConfiguration(TlsConfig::configuration());
    QNetworkReply *reply = manager->get(request);
    // Only logs the reasons: as the errors are not ignored, Qt fails the request and the reply
    // still finishes.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [](const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            qWarning() << "contact look-up: certificate refused:" << error.errorString();
    });
    // A reply that has already finished would not emit the signal again, and the loop would never
    // quit. While the loop runs, other events of this thread are handled too.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return reply;
}
