/*
 * Posts a photo or a text through TvShareService and reports the outcome to the page. Both calls
 * pass their reply to watch, which ties its progress to the upload state; the shared manager then
 * brings it to replyFinished, which emits either requestFinished with the answer's text or
 * requestFailed with a reason.
 */
#include "sharepicture.h"

#include "tv/httpform.h"
#include "tv/tvshareservice.h"

#include <QDebug>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>

SharePicture::SharePicture(QObject *parent)
    : UploadProgress(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &SharePicture::replyFinished);
}

void SharePicture::sharePicturetoTv(QString canum, QString wexnum, QString filePath, QString filename)
{
    QHttpMultiPart *body = HttpForm::newMultipart();
    HttpForm::addTextPart(body, QStringLiteral("canum"), canum);
    HttpForm::addTextPart(body, QStringLiteral("wexnum"), wexnum);
    // The service answers a missing photo itself; the page shows that answer.
    if (!HttpForm::addFilePart(body, QByteArrayLiteral("image/jpeg"),
                               "form-data; name=\"pic\";filename=\"" + filename.toUtf8() + '"', filePath))
        qWarning() << "TvSharePicture: the photo cannot be read:" << filePath;
    watch(TvShareService::post(m_manager, QStringLiteral("share_photo.do"), body));
}

void SharePicture::sendSmstoTV(QString canum, QString wexnum, QString content)
{
    watch(TvShareService::sendText(m_manager, canum, wexnum, content));
}

// Each new post must pass through here, as this marks the upload as running; replyFinished clears
// the mark on both of its paths.
void SharePicture::watch(QNetworkReply *reply)
{
    connect(reply, &QNetworkReply::uploadProgress, this, &SharePicture::uploadProgressSlot);
    setUploading(true);
}

void SharePicture::replyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << "TvSharePicture:" << reply->url().path() << "failed:" << reply->errorString();
        // An error page is no answer of the service: the page says what failed instead.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        // The status is valid only if an HTTP response came, so a refused connection falls back to
        // the network error text. Status 502 with an empty phrase gives "HTTP 502 ", and trimming
        // removes the last space.
        const QString reason = status.isValid()
            ? QStringLiteral("HTTP %1 %2").arg(status.toInt()).arg(phrase).trimmed()
            : reply->errorString();
        setUploading(false);
        emit requestFailed(reason);
        return;
    }
    emit requestFinished(HttpForm::textUpToNul(reply->readAll()));
    setUploading(false);
}
