/*
 * Downloads a named picture and replaces the local head image with it once the content has been
 * checked. httpDownload fixes the target path and name, and the request goes out at once or after
 * the cookie cycle has fetched a cookie. Replies to both kinds of request reach replyFinished,
 * which lets the cycle act first and passes only the download's own answer to keepImage.
 * codeSignal then reports the status and text, whether or not the picture was kept.
 */
#include "httpdownfile.h"

#include "common/logredact.h"
#include "libchatwire/boundedimageloader.h"
#include "softphonemanager/filemanager.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/httpform.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslError>
#include <QUrl>

HttpDownFile::HttpDownFile(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_cycle([this] { CookieCycle::fetchCookie(m_manager); }, [this] { emit cookieGetsuccess(); })
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &HttpDownFile::replyFinished);
    connect(m_manager, &QNetworkAccessManager::sslErrors, this, &HttpForm::logSslErrors);
    connect(this, &HttpDownFile::cookieGetsuccess, this, &HttpDownFile::httpRequestDo);
}

void HttpDownFile::httpDownload(QString fileName)
{
    // Worked out before the name is checked, since both deleting and saving need it. It may be
    // empty, which both paths test for.
    m_headImagePath = FileManager::getInstance()->getOwnHeadImagePath(false, QStringLiteral("B"), false);
    qDebug() << "[HttpDownFile::httpDownload],fileName: " << fileName;
    m_fileName = fileName;
    if (fileName.isEmpty()) {
        if (!m_headImagePath.isEmpty())
            QFile::remove(m_headImagePath);
        // Ends without a request, so no codeSignal follows an empty name.
        return;
    }
    if (m_cycle.begin())
        httpRequestDo();
}

bool HttpDownFile::httpRequestDo()
{
    const QUrl url(SoftPhoneManager::instance()->getDefaultAddress() + QStringLiteral("mobile/download.do?fileName=")
                   + HttpForm::queryValue(m_fileName));
    // A repeat after a renewal replaces this pointer, so replyFinished matches the latest
    // download.
    m_reply = m_manager->get(HttpForm::request(url));
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpDownFile::onReadyRead);
    return true;
}

void HttpDownFile::onReadyRead() { }

void HttpDownFile::replyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();

    // Runs before anything is saved: a marker answer can come with the download's own reply and
    // must not be taken for a picture.
    const CookieCycle::Outcome outcome = m_cycle.next(body, reply->url());
    if (outcome == CookieCycle::Handled)
        return;

    qDebug().noquote() << "HttpDownFile::replyFinished:" << LogRedact::url(reply->url());
    // A cookie answer without a marker is reported like a download, but it is no picture; nor is
    // a marker beyond the bound.
    if (reply == m_reply && outcome == CookieCycle::Deliver) {
        // The reply is about to be deleted, and a later one could get the same address.
        m_reply = nullptr;
        // Comes before the signal, so a receiver that reloads the picture finds the new file
        // already in place.
        keepImage(status, body);
    }
    emit codeSignal(status, HttpForm::textUpToNul(body));
}

void HttpDownFile::keepImage(int status, const QByteArray &body)
{
    // A body of 50 bytes is refused here, while one of 51 goes on to the picture check.
    if (status != 200 || body.size() < kMinImageBytes) {
        qWarning() << "HttpDownFile: head image kept, the answer was" << status << "with" << body.size() << "bytes";
        return;
    }
    // Decoded only as a test: the bytes written below are those received, not a re-encoded image.
    if (BoundedImageLoader::fromData(body, QStringLiteral("the head image download")).isNull()) {
        qWarning() << "HttpDownFile: head image kept, the answer is not a picture it may take";
        return;
    }
    if (m_headImagePath.isEmpty()) {
        qWarning() << "HttpDownFile: no user folder for the head image";
        return;
    }
    // The temporary file is created in the same folder, so that folder has to exist before the
    // open.
    QDir().mkpath(QFileInfo(m_headImagePath).absolutePath());
    // Written beside the old picture and renamed over it, so a cut write never becomes the picture.
    QSaveFile file(m_headImagePath);
    // The order matters: commit is reached only after a complete write. If an earlier step fails,
    // the temporary file is dropped and the old picture stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit())
        qWarning() << "HttpDownFile: head image not written:" << file.errorString();
}
