#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// What the single and the batch contact look-up share: the request of the application server's
// contact look-up and the avatars its answers carry.
class ContactLookup
{
public:
    // The folder of contact avatars, "smsFile/contact_images/" in the user's folder, made when missing.
    static QString avatarFolder();

    // What an answer without an avatar shows: the path the avatar would have, or the stand-in by sex.
    enum class WithoutAvatar { AvatarPath, StandIn };

    // The picture of one answered contact, folder + phone + ".jpg", where the avatar in imageBase
    // (Base64 of a JPEG file) is written when there is one (a failed write is only logged). The
    // stand-in picture by sex when the phone cannot name a file of the folder.
    static QString store(const QString &folder, const QString &phone, const QString &imageBase, const QString &sex,
                         WithoutAvatar withoutAvatar);

    // The look-up request for some numbers: baseUrl + the numbers + the tenant, both percent-encoded
    // (a "+" reaches the server as "+"); no tenant when the user file's "renterId" is empty or "undefined".
    static QString lookupUrl(const QString &baseUrl, const QString &phones);

    // The object of a look-up answer; empty (with a logged reason) for anything else, and for a
    // document that names a member twice.
    static QJsonObject parseAnswer(const QByteArray &body);

    // A GET through manager with the program's TLS settings, waited for in a local event loop on
    // the calling thread until it finished, failed or was aborted by the manager's time-out.
    static QNetworkReply *getAndWait(QNetworkAccessManager *manager, const QString &url);
};
