#pragma once

#include <QByteArray>
#include <QList>
#include <QSslError>
#include <QString>
#include <QStringList>

class QHttpMultiPart;
class QNetworkReply;
class QNetworkRequest;
class QUrl;

// How the program's HTTP classes build their requests and read their replies. Texts go out as
// UTF-8 whatever the locale, values in forms and query strings are percent-encoded in their order,
// and every request verifies the peer of an HTTPS address (TlsConfig).
class HttpForm
{
public:
    // A form-data body with the program's one boundary (HttpHandle::multipartBoundary).
    static QHttpMultiPart *newMultipart();
    // The Content-Type header that goes with a body of newMultipart.
    static void setMultipartHeader(QNetworkRequest &request);

    // Content-Type "text/plain", Content-Disposition form-data; name="<name>", the value as UTF-8.
    static void addTextPart(QHttpMultiPart *body, const QString &name, const QString &value);
    // A part whose body is the file, read while it is sent. A file that cannot be opened still
    // gives its part, empty, so that the request ends with a server answer as usual; the result
    // tells whether it opened, and error gets the reason when it did not.
    static bool addFilePart(QHttpMultiPart *body, const QByteArray &contentType, const QByteArray &disposition,
                            const QString &path, QString *error = nullptr);
    // One "image/jpeg" part named "files" per path of the ";"-separated list; the number of files
    // that could not be opened.
    static int addPictureParts(QHttpMultiPart *body, const QString &imagePaths);

    // name=value pairs joined by "&", in list order.
    static QByteArray encodedForm(const QStringList &names, const QStringList &values);
    // A value as it goes into a query string ("+" as %2B, so it arrives as "+").
    static QString queryValue(const QString &value);

    // A reply body as the pages get it: up to its first zero byte, decoded as UTF-8.
    static QString textUpToNul(const QByteArray &body);

    // A request for url with the TLS settings of every request.
    static QNetworkRequest request(const QUrl &url);
    // Certificate errors fail the transfer; they are only logged here, never ignored.
    static void logSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
};
