/*
 * Downloads one file over the web, hashing it on the way, and gives it its final name only once
 * the SHA-256 matches the expected one. The setters come first, then startSlot checks them and
 * sends the request; from there the reply's signals drive the work. Arriving data goes to the part
 * file and into the hash, and httpFinished takes the rest, verifies and renames. Download errors
 * end in fail, which cleans up and emits downloadError. The mutex guards m_completedFile, the path
 * that installUpdate opens.
 */
#include "version/versiondownload.h"

#include "common/logredact.h"
#include "tv/httpfiledownload.h"
#include "version/desktophandover.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtMath>

const char *const VersionDownload::kFallbackName = "QSU_Update.bin";
const char *const VersionDownload::kFolderName = "Fonedesk2-update";

namespace {
const int kMaxRedirects = 5;

QString threadId()
{
    return QString::number(quintptr(QThread::currentThreadId()), 16);
}

int httpStatus(QNetworkReply *reply)
{
    // Without an HTTP answer the attribute is absent and this gives 0, neither a success nor a
    // redirect.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

bool isRedirect(int status)
{
    return status >= 300 && status < 400;
}

// Rounded half up, as a count of whole units.
qint64 roundedUnits(qint64 seconds, qint64 unit)
{
    // For minutes, 90 s gives 1.5 + 0.5, floored to 2, while 89 s stays at 1.
    return qint64(qFloor(double(seconds) / double(unit) + 0.5));
}
} // namespace

VersionDownload::VersionDownload(QObject *parent)
    : QObject(parent)
    , m_watchdog(new QTimer(this))
{
    // answerIsUsable restarts this timer, so it measures silence and not the length of the whole
    // download. As a child of this object it moves with it to another thread.
    m_watchdog->setSingleShot(true);
    connect(m_watchdog, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("no data for %1 s").arg(m_watchdog->interval() / 1000.0));
    });
}

VersionDownload::~VersionDownload()
{
    // Deleting the manager deletes its reply with it.
    delete m_manager;
}

QString VersionDownload::downloadFolder()
{
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        downloads = QDir::homePath();
    return downloads + QLatin1Char('/') + QLatin1String(kFolderName);
}

QString VersionDownload::fileNameFor(const QUrl &url)
{
    // Decoded first, so that an encoded "/" or ".." is seen as what it is.
    const QString last = url.path(QUrl::FullyDecoded).section(QLatin1Char('/'), -1);
    // An address ending in "/" has an empty last part, and the dots would name a folder: "/a%2F.."
    // decodes to "/a/..", gives ".." and so the fallback name.
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return QLatin1String(kFallbackName);
    return HttpFileDownload::safeFileName(last);
}

int VersionDownload::percent(qint64 received, qint64 total)
{
    if (total <= 0 || received <= 0)
        return 0;
    // The cap keeps the result at 100 or less, and the division rounds down: 999 of 1000 bytes is
    // 99, so 100 means everything arrived.
    return int(qMin<qint64>(received, total) * 100 / total);
}

QString VersionDownload::sizeText(qint64 bytes)
{
    // Sizes are cut to whole units: 1572864 bytes read "1 MB", and 1048575 bytes still read "1023
    // KB".
    if (bytes >= 1048576)
        return tr("%1 MB").arg(bytes / 1048576);
    if (bytes >= 1024)
        return tr("%1 KB").arg(bytes / 1024);
    return tr("%1 bytes").arg(bytes);
}

QString VersionDownload::timeRemainingText(qint64 seconds)
{
    // Exactly 7200 s is still shown as 120 minutes; 9000 s is 2.5 hours and shown as 3.
    if (seconds > 7200) {
        const qint64 n = roundedUnits(seconds, 3600);
        return n < 2 ? tr("大约 1 小时") : tr("大约 %1 小时").arg(n);
    }
    if (seconds > 60) {
        const qint64 n = roundedUnits(seconds, 60);
        return n < 2 ? tr("1 分钟") : tr("%1 分钟").arg(n);
    }
    return seconds < 2 ? tr("1 秒") : tr("%1 秒").arg(seconds);
}

void VersionDownload::setUrl(const QString &url)
{
    // The paths on disk follow m_fileName, so a change during a download would split its data over
    // two files. Release builds skip this check: the caller must test isRunning first.
    Q_ASSERT(!m_running);
    m_url = url;
    m_fileName = fileNameFor(QUrl(url, QUrl::TolerantMode));
}

void VersionDownload::setIntegrity(bool hasDigest, const QString &sha256, bool documentVerified)
{
    Q_ASSERT(!m_running);
    m_hasDigest = hasDigest;
    m_sha256 = sha256;
    m_documentVerified = documentVerified;
}

void VersionDownload::setTlsConfiguration(const QSslConfiguration &configuration)
{
    m_tls = configuration;
}

void VersionDownload::setStallTimeoutMs(int msecs)
{
    // Atomic, so another thread may set it; it counts from the next start of the watchdog.
    m_stallTimeoutMs = msecs;
}

QString VersionDownload::filePath() const
{
    return downloadFolder() + QLatin1Char('/') + m_fileName;
}

QString VersionDownload::partPath() const
{
    // Kept in the same folder as the final file, so the closing rename moves nothing between file
    // systems.
    return filePath() + QStringLiteral(".part");
}

void VersionDownload::startSlot()
{
    const QUrl url(m_url, QUrl::TolerantMode);
    qInfo().noquote() << "Version Start download:" << LogRedact::url(url) << "thread:" << threadId();
    {
        // From here until a download completes, installUpdate finds nothing to open, even if an
        // earlier download had succeeded.
        QMutexLocker lock(&m_mutex);
        m_completedFile.clear();
    }
    m_running = true;
    // No percentage equals -1, so the first value is logged even when it is 0.
    m_lastLoggedPercent = -1;

    // Only what can be verified is fetched, and so ever opened: a document that came over verified
    // https, and the file's digest from it to match.
    if (!m_documentVerified) {
        fail(QStringLiteral("the update cannot be verified: its document did not come over https"));
        return;
    }
    if (!m_hasDigest) {
        fail(QStringLiteral("the update cannot be verified: its document gives no sha256 of the file"));
        return;
    }
    // Anchored, so that the whole text must be the digest; 64 digits inside a longer text do not
    // pass, nor does an empty one.
    static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{64}")));
    if (!hex.match(m_sha256).hasMatch()) {
        fail(QStringLiteral("the update cannot be verified: its digest is not 64 hex digits"));
        return;
    }
    // An abandoned download leaves its bytes in the hash, which would spoil this one's digest.
    m_hash.reset();

    // The document names the address: nothing but the web may be fetched (a "file:" address would
    // copy a local file into the update and hand it to the desktop).
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        fail(QStringLiteral("no web address to download the update from"));
        return;
    }
    const QString folder = downloadFolder();
    // mkpath also succeeds for an existing folder, so its rights are narrowed to the owner on
    // every start that gets here.
    if (!QDir().mkpath(folder)
        || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        fail(QStringLiteral("the update folder cannot be made"));
        return;
    }
    QFile::remove(filePath());
    // appendToPart only appends: leftover bytes would stand in front of the new ones, in the file
    // but not in the hash.
    QFile::remove(partPath());

    // The old reply goes before its manager, whose deletion would leave m_reply dangling. Made
    // here, the new manager lives on the thread that runs the download.
    dropReply();
    delete m_manager;
    m_manager = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setSslConfiguration(m_tls);
    // Any redirect, relative ones too, but never from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // The bytes as served are what the digest is of.
    request.setRawHeader("Accept-Encoding", "identity");
    m_reply = m_manager->get(request);
    // Written to disk and digested as it arrives: only this much is ever held.
    m_reply->setReadBufferSize(kReadBufferBytes);
    connect(m_reply, &QNetworkReply::readyRead, this, &VersionDownload::dataArrived);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &VersionDownload::downloadProgress);
    connect(m_reply, &QNetworkReply::finished, this, &VersionDownload::httpFinished);
    connect(m_reply, &QNetworkReply::redirected, this,
            [](const QUrl &target) { qInfo().noquote() << "VersionDownload  redirection:" << LogRedact::url(target); });
    connect(m_reply, &QNetworkReply::sslErrors, this, [](const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            qWarning().noquote() << "[VersionDownload] TLS error:" << error.errorString();
    });
    m_startTime = QDateTime::currentSecsSinceEpoch();
    // Started before any answer, so a server that stays silent from the beginning also ends in
    // fail.
    m_watchdog->start(m_stallTimeoutMs);
}

void VersionDownload::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (!m_reply || !answerIsUsable())
        return;
    const int value = percent(bytesReceived, bytesTotal);
    // The log gets a line only when the percentage changes; the signal goes out each time.
    if (value != m_lastLoggedPercent) {
        qDebug() << "VersionDownload downloadProgress:" << bytesReceived << bytesTotal << "thread:" << threadId();
        m_lastLoggedPercent = value;
    }
    emit currentPercent(value);
}

void VersionDownload::dataArrived()
{
    if (!m_reply || !answerIsUsable())
        return;
    appendToPart();
}

bool VersionDownload::answerIsUsable()
{
    // Both data and progress signals come through here, so either one counts as a sign of life.
    // After a failure below, m_reply is null and callers must return.
    m_watchdog->start(m_stallTimeoutMs);
    const int status = httpStatus(m_reply);
    if (isSuccess(status))
        return true;
    // A redirect's own body is nobody's update; other answers end the download at once.
    if (isRedirect(status))
        m_reply->readAll();
    else
        fail(QStringLiteral("the server answered HTTP %1").arg(status));
    return false;
}

bool VersionDownload::appendToPart()
{
    // Opened for each piece and closed on return, so the file is closed when httpFinished renames
    // it.
    QFile part(partPath());
    const QByteArray data = m_reply->readAll();
    if (!part.open(QIODevice::WriteOnly | QIODevice::Append) || part.write(data) != data.size()) {
        fail(QStringLiteral("the update cannot be written to %1: %2").arg(partPath(), part.errorString()));
        return false;
    }
    // The hash takes the same bytes in the same order as the file, so nothing has to be read back
    // for the check.
    m_hash.addData(data);
    return true;
}

void VersionDownload::httpFinished()
{
    if (!m_reply)
        return;
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(QStringLiteral("network error %1: %2").arg(int(m_reply->error())).arg(m_reply->errorString()));
        return;
    }
    const int status = httpStatus(m_reply);
    if (!isSuccess(status)) {
        fail(QStringLiteral("the server answered HTTP %1").arg(status));
        return;
    }
    // A download of nothing still leaves its (empty) file.
    if (!appendToPart())
        return;
    // The address after any redirects, read now because dropReply clears m_reply.
    const QUrl finalUrl = m_reply->url();
    m_watchdog->stop();
    dropReply();

    if (!verifyDigest())
        return;

    // QFile::rename does not replace an existing file, so the name must be free.
    QFile::remove(filePath());
    if (!QFile::rename(partPath(), filePath())) {
        fail(QStringLiteral("the update cannot be renamed to %1").arg(filePath()));
        return;
    }
    m_running = false;
    {
        // The lock ends before the signal is emitted, so a directly connected slot can call
        // installUpdate without a deadlock.
        QMutexLocker lock(&m_mutex);
        m_completedFile = filePath();
    }
    qInfo().noquote() << "[VersionDownload] complete:" << filePath();
    emit downloadFinished(finalUrl.toString(), filePath());
}

bool VersionDownload::verifyDigest()
{
    // toHex writes lower case, while the expected digest may come in capitals.
    if (QString::fromLatin1(m_hash.result().toHex()) != m_sha256.toLower()) {
        fail(QStringLiteral("the update cannot be verified: the file does not match its digest"));
        return false;
    }
    return true;
}

void VersionDownload::fail(const QString &reason)
{
    qWarning().noquote() << "[VersionDownload] error:" << reason;
    m_watchdog->stop();
    dropReply();
    // Without a name the paths would be the folder itself and a bare ".part" in it.
    if (!m_fileName.isEmpty()) {
        QFile::remove(partPath());
        QFile::remove(filePath());
    }
    m_running = false;
    // Emitted last, when the state is settled, so a slot may start the next download at once.
    emit downloadError(reason);
}

void VersionDownload::dropReply()
{
    if (!m_reply)
        return;
    // Its answer must reach no handler any more: an abort finishes it at once.
    disconnect(m_reply, nullptr, this, nullptr);
    m_reply->abort();
    // This can run inside one of the reply's own signals, where deleting the sender at once would
    // crash.
    m_reply->deleteLater();
    m_reply = nullptr;
}

void VersionDownload::caneclDownload()
{
    if (!m_running)
        return;
    qInfo() << "[VersionDownload] download cancelled";
    m_watchdog->stop();
    dropReply();
    // Only the part file can exist here: startSlot removed the final one, and a completed download
    // is no longer running.
    QFile::remove(partPath());
    m_running = false;
}

bool VersionDownload::installUpdate()
{
    QString file;
    {
        QMutexLocker lock(&m_mutex);
        // Copied under the lock and used after it, so a slow desktop does not hold up the download
        // thread.
        file = m_completedFile;
    }
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        qWarning() << "[VersionDownload] no complete update to open";
        return false;
    }
    qInfo().noquote() << "[VersionDownload] open file:" << file;
    if (!DesktopHandOver::open(QUrl::fromLocalFile(file))) {
        qWarning().noquote() << "[VersionDownload] the desktop did not open" << file;
        return false;
    }
    DesktopHandOver::quit();
    return true;
}

void VersionDownload::calculateSizes(qint64 received, qint64 total)
{
    // The total in the 'g' format (six significant digits), the received size in whole units.
    if (total >= 1048576)
        m_totalSizeText = tr("%1 MB").arg(QString::number(double(total / 1048576), 'g', 6));
    else if (total >= 1024)
        m_totalSizeText = tr("%1 KB").arg(QString::number(double(total / 1024), 'g', 6));
    else
        m_totalSizeText = tr("%1 bytes").arg(QString::number(double(total), 'g', 6));
    m_receivedSizeText = sizeText(received);
}

void VersionDownload::calculateTimeRemaining(qint64 received, qint64 total)
{
    // Uses the average speed since the start: 5000000 of 20000000 bytes in 10 s is 500000 a
    // second, which leaves 30 s. Within the first second the old text stays, as there is nothing
    // to divide by.
    const qint64 elapsed = QDateTime::currentSecsSinceEpoch() - m_startTime;
    if (elapsed <= 0)
        return;
    const qint64 speed = received / elapsed;
    const qint64 remaining = speed == 0 ? 0 : qMax<qint64>(0, total - received) / speed;
    m_timeRemainingText = timeRemainingText(remaining);
}
