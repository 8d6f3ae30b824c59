/*
 * Walks a map of numbers in batches, sending one request at a time and waiting for its answer. A
 * run makes a new network manager, fetches the cookie address and then starts the walk, which
 * joins the map's values with commas and hands over each full batch and finally the remainder. The
 * answer is handled in the same call chain, where each listed entry has its picture stored and is
 * emitted as a signal. An answer that asks for the cookie re-enters the walk from inside that
 * chain.
 */
#include "contactupdater.h"

#include "contactlookup.h"
#include "softphonemanager/softphonemanager.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

ContactUpdater::ContactUpdater(QObject *parent)
    : QObject(parent)
{
}

void ContactUpdater::setUserPhones(const QMap<QString, QString> &phones)
{
    QMutexLocker lock(&m_phonesMutex);
    userPhones = phones;
}

QMap<QString, QString> ContactUpdater::getUserPhones() const
{
    QMutexLocker lock(&m_phonesMutex);
    return userPhones;
}

void ContactUpdater::run()
{
    qDebug() << "ContactUpdater is runing";
    // Every pass starts with an empty cookie jar and the server address of the moment.
    delete manager;
    manager = new QNetworkAccessManager(this);
    manager->setTransferTimeout(kTransferTimeoutMs);
    m_restarted = false;
    // The reply is dropped unread: what counts is the cookies it leaves in manager, which the
    // batch requests then send.
    ContactLookup::getAndWait(manager, SoftPhoneManager::instance()->getCookieUrl())->deleteLater();
    url = SoftPhoneManager::instance()->getGetSip() + QStringLiteral("?phones=");

    processContacts();
}

void ContactUpdater::processContacts()
{
    const QMap<QString, QString> phones = getUserPhones();
    QString batch;
    int count = 0;
    for (auto it = phones.cbegin(); it != phones.cend(); ++it) {
        qDebug() << it.key() << " ->" << it.value();
        if (!batch.isEmpty())
            batch += QLatin1Char(',');
        batch += it.value();
        // Counts map entries, not numbers: a value "a,b" adds one. With 250 entries, requests go
        // out after entries 100 and 200, and the last 50 follow behind the loop.
        ++count;
        if (count % kBatchEntries == 0) {
            // At exit the rest of the walk is dropped: the next sign-in looks the numbers up again.
            if (QThread::currentThread()->isInterruptionRequested())
                return;
            if (!batch.isEmpty())
                getFromNet(batch);
            batch.clear();
            pauseAfterBatch();
        }
    }
    // Empty when the map is empty or its size is a multiple of 100; then nothing more is sent.
    if (!batch.isEmpty())
        getFromNet(batch);
    qDebug() << "total:" << count << "contact updated";
}

void ContactUpdater::getFromNet(QString reqStr)
{
    // Null until the first run(), since this slot can also be called by itself.
    if (!manager) {
        qWarning() << "[ContactUpdater] no pass is running";
        return;
    }
    const QString request = ContactLookup::lookupUrl(url, reqStr);
    qDebug() << "[ContactUpdater] url:" << request;
    replyFinished(ContactLookup::getAndWait(manager, request));
}

void ContactUpdater::pauseAfterBatch()
{
    // Blocks the whole worker thread, so its event loop delivers nothing during the pause.
    QThread::msleep(kBatchPauseMs);
}

void ContactUpdater::replyFinished(QNetworkReply *reply)
{
    // An aborted reply is closed already; it has nothing to read.
    const QByteArray body = reply->isReadable() ? reply->readAll() : QByteArray();
    reply->deleteLater();
    qDebug() << "replyFinished:" << body.size();
    if (body.contains("cookie_result")) {
        if (m_restarted) {
            qWarning() << "[ContactUpdater] the server asks for the cookie again; this batch is lost";
            return;
        }
        // The answer set a fresh cookie: walk again from the first entry, then go on from here.
        m_restarted = true;
        // The flag is set first, so a second such answer inside the nested walk returns instead of
        // recursing again. With three batches and the cookie answer on the second, the requests
        // sent are 1, 2, 1, 2, 3, 3.
        processContacts();
        return;
    }
    if (body.isEmpty())
        return;
    const QJsonObject answer = ContactLookup::parseAnswer(body);
    // toBool() gives false for a missing or non-boolean value, so such an answer emits nothing.
    if (!answer.value(QStringLiteral("success")).toBool())
        return;
    const QString folder = ContactLookup::avatarFolder();
    for (const QJsonValue &value : answer.value(QStringLiteral("list")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString phone = entry.value(QStringLiteral("phone")).toString();
        const QString sex = entry.value(QStringLiteral("sex")).toString();
        const QString picture = ContactLookup::store(folder, phone, entry.value(QStringLiteral("imageBase")).toString(),
                                                     sex, ContactLookup::WithoutAvatar::AvatarPath);
        emit sipIdSoundSignal(phone, entry.value(QStringLiteral("spId")).toString(), picture,
                              entry.value(QStringLiteral("name")).toString(),
                              entry.value(QStringLiteral("nickName")).toString(), sex);
    }
}
