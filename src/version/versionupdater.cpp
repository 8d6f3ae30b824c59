#include "version/versionupdater.h"

#include "common/logredact.h"
#include "outsidejson.h"
#include "softphonemanager/softphonemanager.h"
#include "tv/httpmethod.h"
#include "tv/tlsconfig.h"
#include "version/versiondownload.h"

#include <QDebug>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSemaphore>
#include <QStringList>
#include <QTimer>
#include <QUrl>

namespace {
const int kTvBoxPort = 5590;
// An update document names a version, an address and a digest: a few hundred bytes.
const qint64 kMaxDocumentBytes = 1024 * 1024;

// The update document, read as it arrives and abandoned past the bound; false, with why, when it
// is not had within HttpMethod's time limit.
bool fetchDocument(const QString &address, QByteArray *body, QString *failure)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(address, QUrl::TolerantMode));
    request.setSslConfiguration(TlsConfig::configuration());
    // Counted as sent: nothing is inflated past the bound before it can be counted.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = manager.get(request);
    reply->setReadBufferSize(64 * 1024);
    bool ok = false;
    {
        QTimer timer;
        QEventLoop loop;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            *failure = QStringLiteral("no answer in time");
            loop.quit();
        });
        QObject::connect(reply, &QNetworkReply::sslErrors, &loop, [](const QList<QSslError> &errors) {
            for (const QSslError &error : errors)
                qWarning().noquote() << "[VersionUpdater] TLS error:" << error.errorString();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
            body->append(reply->read(kMaxDocumentBytes + 1 - body->size()));
            if (body->size() > kMaxDocumentBytes) {
                *failure = QStringLiteral("the document is larger than %1 bytes").arg(kMaxDocumentBytes);
                loop.quit();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
            body->append(reply->read(kMaxDocumentBytes + 1 - body->size()));
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // An answer the server gave is said as its status, as the other pages say it.
            if (status != 0 && status != 200)
                *failure = QStringLiteral("HTTP %1 %2")
                               .arg(status)
                               .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                               .trimmed();
            else if (reply->error() != QNetworkReply::NoError)
                *failure = reply->errorString();
            else if (body->size() > kMaxDocumentBytes)
                *failure = QStringLiteral("the document is larger than %1 bytes").arg(kMaxDocumentBytes);
            else
                ok = true;
            loop.quit();
        });
        timer.start(HttpMethod::kTimeoutMs);
        loop.exec();
    }
    if (reply->isRunning())
        reply->abort();
    delete reply;
    if (!ok)
        body->clear();
    return ok;
}
} // namespace

VersionUpdater::VersionUpdater(QObject *parent)
    : QObject(parent)
    , m_updateUrl(chooseUpdateUrl())
    , m_worker(QStringLiteral("versionUpdate"))
    , m_download(new VersionDownload)
{
    connect(m_download, &VersionDownload::downloadFinished, this, &VersionUpdater::downloadFinished,
            Qt::QueuedConnection);
    connect(m_download, &VersionDownload::currentPercent, this, &VersionUpdater::currentPercent,
            Qt::QueuedConnection);
    connect(m_download, &VersionDownload::downloadError, this, &VersionUpdater::downloadError,
            Qt::QueuedConnection);
    m_worker.adopt(m_download);
}

VersionUpdater::~VersionUpdater()
{
    // A running download ends with its thread; the worker is deleted there.
    m_worker.stop();
}

QString VersionUpdater::chooseUpdateUrl()
{
    SoftPhoneManager *config = SoftPhoneManager::instance();
    if (!config->isTvBox())
        return config->getUpdateUrl();
    QUrl url;
    // Only a document over verified https can offer an update.
    url.setScheme(QStringLiteral("https"));
    url.setHost(config->value(config->getUserFile(), QStringLiteral("tv_server"), QVariant()).toString());
    url.setPort(kTvBoxPort);
    url.setPath(QStringLiteral("/download/updates_std.json"));
    return url.toString();
}

QString VersionUpdater::getPlatform()
{
    return QStringLiteral("linux");
}

bool VersionUpdater::checkUpdates()
{
    m_newerOffered = false;
    QByteArray answer;
    QString failure;
    if (!fetchDocument(m_updateUrl, &answer, &failure)) {
        qWarning().noquote() << "m_networkReply->error(): no update document from"
                             << LogRedact::url(QUrl(m_updateUrl, QUrl::TolerantMode)) << ":" << failure;
        m_checkProblem = failure;
        return false;
    }
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonObject document = OutsideJson::parse(answer, &verdict).object();
    if (document.isEmpty()) {
        qWarning().noquote() << "[VersionUpdater] jsObj is empty :" << LogRedact::url(QUrl(m_updateUrl))
                             << OutsideJson::describe(verdict);
        m_checkProblem = QStringLiteral("the update document cannot be read");
        return false;
    }
    m_checkProblem.clear();
    const QJsonObject entry
        = document.value(QStringLiteral("updates")).toObject().value(getPlatform()).toObject();
    m_openUrl = entry.value(QStringLiteral("open-url")).toString();
    m_downloadUrl = entry.value(QStringLiteral("download-url")).toString();
    m_latestVersion = entry.value(QStringLiteral("latest-version")).toString();
    // Older servers give no digest; a digest that is no text is kept as one that cannot match.
    m_hasDigest = entry.contains(QStringLiteral("sha256"));
    m_sha256 = entry.value(QStringLiteral("sha256")).toString();
    // HttpMethod verifies every https peer: an https document is a verified one.
    m_documentVerified = QUrl(m_updateUrl, QUrl::TolerantMode).scheme().toLower() == QLatin1String("https");
    qInfo().noquote() << "[VersionUpdater] offered version:" << m_latestVersion;
    m_newerOffered = compare(m_latestVersion, SoftPhoneManager::instance()->getMainMinVersion());
    return m_newerOffered;
}

QString VersionUpdater::getServerVersion()
{
    return m_latestVersion;
}

bool VersionUpdater::compare(const QString &server, const QString &local)
{
    const QStringList offered = server.split(QLatin1Char('.'));
    QStringList running = local.split(QLatin1Char('.'));
    running.append(QLatin1String(SoftPhoneManager::kSvnRevision));
    for (int i = 0; i < qMin(offered.size(), running.size()); ++i) {
        // A part that is not a number counts as 0.
        const qlonglong a = offered.at(i).toLongLong();
        const qlonglong b = running.at(i).toLongLong();
        if (a != b)
            return a > b;
    }
    return offered.size() > running.size();
}

void VersionUpdater::updateApp()
{
    // Asked for all the same: a version not newer than the running one is no update.
    if (!m_newerOffered) {
        const QString reason = QStringLiteral("no newer version is offered (offered: \"%1\", running: %2)")
                                   .arg(m_latestVersion, SoftPhoneManager::instance()->getMainMinVersion());
        qWarning().noquote() << "[VersionUpdater]" << reason;
        emit downloadError(reason);
        return;
    }
    // Copies made here: the worker never reads the main thread's members, and a running download
    // is never changed under it.
    VersionDownload *const download = m_download;
    const QString url = m_downloadUrl;
    const bool hasDigest = m_hasDigest;
    const QString sha256 = m_sha256;
    const bool verified = m_documentVerified;
    const QSslConfiguration tls = TlsConfig::configuration();
    m_worker.post([download, url, hasDigest, sha256, verified, tls] {
        if (download->isRunning()) {
            qInfo() << "[VersionUpdater] a download runs already";
            return;
        }
        download->setUrl(url);
        download->setIntegrity(hasDigest, sha256, verified);
        download->setTlsConfiguration(tls);
        download->startSlot();
    });
}

void VersionUpdater::caneclDownload()
{
    // Waited: the reply belongs to the worker's thread and is ended there.
    VersionDownload *const download = m_download;
    QSemaphore done;
    if (m_worker.post([download, &done] {
            download->caneclDownload();
            done.release();
        }))
        done.acquire();
}

bool VersionUpdater::installUpdate()
{
    return m_download->installUpdate();
}

void VersionUpdater::setStallTimeoutMs(int msecs)
{
    m_download->setStallTimeoutMs(msecs);
}
