/*
 * Builds the bodies, headers and requests of HTTP calls and decodes their replies, keeping no
 * state between calls. A multipart upload starts with newMultipart, takes its parts in the order
 * they are added, and needs setMultipartHeader on its request so that header and body name the
 * same boundary. The caller owns the body and must keep it until the upload has ended.
 */
#include "httpform.h"

#include "common/logredact.h"
#include "tv/httphandle.h"
#include "tv/tlsconfig.h"

#include <QDebug>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

QHttpMultiPart *HttpForm::newMultipart()
{
    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    body->setBoundary(HttpHandle::multipartBoundary());
    return body;
}

void HttpForm::setMultipartHeader(QNetworkRequest &request)
{
    // Set explicitly because Qt writes its own Content-Type, with the boundary in quotes, when the
    // request has none.
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArray("multipart/form-data; boundary=" + HttpHandle::multipartBoundary()));
}

void HttpForm::addTextPart(QHttpMultiPart *body, const QString &name, const QString &value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain"));
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(name).toUtf8());
    part.setBody(value.toUtf8());
    body->append(part);
}

bool HttpForm::addFilePart(QHttpMultiPart *body, const QByteArray &contentType, const QByteArray &disposition,
                           const QString &path, QString *error)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
    // The body owns the file, which must stay open while the upload reads from it, so both go
    // together.
    auto *file = new QFile(path, body);
    const bool opened = file->open(QIODevice::ReadOnly);
    if (opened) {
        part.setBodyDevice(file);
    } else {
        if (error)
            *error = file->errorString();
        delete file;
        part.setBody(QByteArray());
    }
    body->append(part);
    return opened;
}

int HttpForm::addPictureParts(QHttpMultiPart *body, const QString &imagePaths)
{
    // Splitting an empty text gives one empty path, which would add an empty part and count as a
    // failure.
    if (imagePaths.isEmpty())
        return 0;
    int failed = 0;
    for (const QString &path : imagePaths.split(QLatin1Char(';'))) {
        if (!addFilePart(body, QByteArrayLiteral("image/jpeg"),
                         QByteArrayLiteral("form-data; name=\"files\";filename=test.jpg"), path))
            ++failed;
    }
    return failed;
}

QByteArray HttpForm::encodedForm(const QStringList &names, const QStringList &values)
{
    QByteArray body;
    for (int i = 0; i < names.size(); ++i) {
        if (i > 0)
            body += '&';
        // The names set the number of pairs; a missing value goes out empty. Names a, b with
        // values 1&2, x y give a=1%262&b=x%20y.
        body += QUrl::toPercentEncoding(names.at(i)) + '=' + QUrl::toPercentEncoding(values.value(i));
    }
    return body;
}

QString HttpForm::queryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString HttpForm::textUpToNul(const QByteArray &body)
{
    // Without a zero byte indexOf gives -1 and the whole body is decoded.
    const int nul = body.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? body : body.left(nul));
}

QNetworkRequest HttpForm::request(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(TlsConfig::configuration());
    return request;
}

void HttpForm::logSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    qWarning().noquote() << "SSL has errors:" << LogRedact::url(reply->url());
    for (const QSslError &error : errors)
        qWarning().noquote() << "SSL error:" << error.errorString();
}
