#include "httpfiledownload.h"

#include "common/logredact.h"
#include "database/DataBase.h"
#include "softphonemanager/filemanager.h"
#include "tv/tlsconfig.h"

#include <QDebug>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

namespace {
const char kFolder[] = "ReceiveFile/";
const char kFallbackName[] = "file";

bool isSuccess(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}
// File systems refuse names longer than 255 bytes; a cut well below that leaves room for the
// "(n)" of a second copy. The suffix stays, so the file still opens with its program.
QString shortenedName(const QString &name)
{
    const int kMaxBytes = 200;
    const int kMaxSuffixBytes = 20;
    if (name.toUtf8().size() <= kMaxBytes)
        return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    QString suffix = dot > 0 ? name.mid(dot) : QString();
    if (suffix.toUtf8().size() > kMaxSuffixBytes)
        suffix.clear();
    QString base = name.left(name.size() - suffix.size());
    const int room = kMaxBytes - suffix.toUtf8().size();
    while (base.toUtf8().size() > room) {
        base.chop(1);
        // Never leave half of a character that takes two UTF-16 units.
        if (!base.isEmpty() && base.at(base.size() - 1).isHighSurrogate())
            base.chop(1);
    }
    return base + suffix;
}
} // namespace

HttpFileDownload::HttpFileDownload(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
}

HttpFileDownload::~HttpFileDownload()
{
    qDebug() << "~HttpFileDownload";
}

QString HttpFileDownload::safeFileName(const QString &fileName)
{
    // The name comes from the sender's URL: it may name no folder and no other place.
    QString name = fileName.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    name.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QLatin1String(kFallbackName);
    return shortenedName(name);
}

QString HttpFileDownload::generateSaveFilePathName(QString &fileName)
{
    QString folder;
    if (!FileManager::getInstance()->getUserSharedPath(folder, QLatin1String(kFolder)) || folder.isEmpty()) {
        qWarning() << "No folder for received files";
        return QString();
    }
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString first = folder + safeFileName(fileName);
    const QFileInfo info(first);
    QString candidate = first;
    for (int n = 1; QFileInfo::exists(candidate); ++n) {
        qDebug() << "file exist : filename" << candidate;
        // Joined, not filled in one placeholder after another: a received name may hold "%1" itself.
        candidate = info.path() + QLatin1Char('/') + info.baseName() + QLatin1Char('(') + QString::number(n)
            + QStringLiteral(").") + info.completeSuffix();
    }
    return candidate;
}

bool HttpFileDownload::reserveSavePath(QString fileName)
{
    // Creating the file claims its name, so a second download of the same name takes the next one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_savePath = generateSaveFilePathName(fileName);
        if (m_savePath.isEmpty())
            return false;
        m_file.setFileName(m_savePath);
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (!QFileInfo::exists(m_savePath))
            break;
    }
    qWarning() << "Cannot create the received file" << m_savePath << m_file.errorString();
    return false;
}

void HttpFileDownload::dealOneRequest(QString url, QString remote_size, QString file_name, int message_id)
{
    m_messageId = message_id;
    m_remoteSize = remote_size;
    m_url = url;
    if (!reserveSavePath(file_name)) {
        end(false);
        return;
    }
    qDebug().noquote() << "Start one http task, url:" << LogRedact::url(url) << ", file name:" << m_savePath;

    QNetworkRequest request {QUrl(url)};
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setSslConfiguration(TlsConfig::configuration());
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &HttpFileDownload::downloadProgress);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpFileDownload::writeArrived);
    connect(m_reply, &QNetworkReply::finished, this, &HttpFileDownload::transferEnded);
}

void HttpFileDownload::writeArrived()
{
    const QByteArray data = m_reply->readAll();
    // An error page is no attachment.
    if (!isSuccess(m_reply) || m_writeFailed)
        return;
    if (m_file.write(data) != data.size()) {
        qWarning() << "Writing the received file failed:" << m_savePath << m_file.errorString();
        m_writeFailed = true;
        m_reply->abort();
        return;
    }
    m_written += data.size();
}

void HttpFileDownload::downloadProgress(qint64 received, qint64 total)
{
    if (total <= 0)
        return;
    if (m_reply && !isSuccess(m_reply))
        return;
    const int percent = int(received * 100 / total);
    qDebug() << "HttpFileDownload::downloadProgress:" << received << "/" << total;
    m_lastPercent = percent;
    emit updateMessageProgressSignal(m_messageId, percent);
}

void HttpFileDownload::transferEnded()
{
    if (m_reply->error() != QNetworkReply::NoError || !isSuccess(m_reply)) {
        qWarning().noquote() << "Download failed:" << LogRedact::url(m_url) << "status"
                             << m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() << "error"
                             << m_reply->error();
        end(false);
        return;
    }
    writeArrived();
    // A connection that closes early can end the reply without an error; the declared length tells.
    // (A body the network layer decompresses comes without that header.)
    const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (declared.isValid() && declared.toLongLong() != m_written) {
        qWarning().noquote() << "Download cut short:" << LogRedact::url(m_url) << m_written << "of"
                             << declared.toLongLong() << "bytes";
        end(false);
        return;
    }
    end(!m_writeFailed && m_file.flush());
}

void HttpFileDownload::end(bool ok)
{
    if (m_file.isOpen())
        m_file.close();
    if (ok) {
        if (m_lastPercent != 100)
            emit updateMessageProgressSignal(m_messageId, 100);
        DataBase::updateMessageFilePath(m_messageId, m_remoteSize, m_savePath, m_url);
        qDebug() << "Start one http task ending ,file name:" << m_savePath;
    } else if (!m_savePath.isEmpty()) {
        // The message stays undownloaded; no partial file is left behind.
        m_file.remove();
    }
    emit downloadFinished(m_messageId, ok, m_savePath);
    deleteLater();
}
