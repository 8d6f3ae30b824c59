/*
 * Caches contacts by number, answers name, remark and avatar queries, and fetches a name from the
 * server on request. The mutex guards the map, the generation counters and two records of changes
 * made before a load completes. Each init empties the cache and raises the generation;
 * threadStarted then reads the database without the lock and merges the recorded changes over the
 * rows. Inserts are posted to this object's thread, while remark updates and queries run on the
 * caller's.
 */
#include "contactmanager.h"

#include "common/postedconnection.h"
#include "common/threadcallback.h"
#include "database/DataBase.h"
#include "database/NumberHeadIndex.h"
#include "message/instancemessage.h"
#include "phoneqapplication.h"
#include "softphonemanager/softphonemanager.h"
#include "softphonemanager/urlmanager.h"
#include "tv/httpmethod.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QUrl>

namespace {
QString encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
} // namespace

ContactManager *ContactManager::getInstance()
{
    static ContactManager *const instance = new ContactManager();
    return instance;
}

ContactManager::ContactManager()
{
    qRegisterMetaType<ContactInfo>("ContactInfo");
    m_thread = PhoneQApplication::moveToBackgroudThread(this);
    connect(this, &ContactManager::threadStartSignal, this, &ContactManager::threadStarted, Qt::QueuedConnection);
    qRegisterMetaType<ThreadCallBack *>("ThreadCallBack*");
    // Posted, the callback's pointer copied by the asking thread: see connectPosted.
    connectPosted(this, &ContactManager::getNameFromServerSignal, this, &ContactManager::getNameFromServer,
                  Qt::QueuedConnection);
    // Set before the load is posted, because threadStarted reads it and may run at once on another
    // thread.
    m_generation = 1;
    PhoneQApplication::postToBackThread([this] { threadStarted(); });
}

// Begins a new generation. Both records are cleared along with the map, so changes made before
// this call cannot be merged into the load that follows.
void ContactManager::init()
{
    {
        QMutexLocker lock(&contactsMutex);
        contacts.clear();
        m_insertedSinceSignIn.clear();
        m_remarksSinceSignIn.clear();
        ++m_generation;
    }
    PhoneQApplication::postToBackThread([this] { threadStarted(); });
}

void ContactManager::threadStarted()
{
    quint64 generation = 0;
    {
        QMutexLocker lock(&contactsMutex);
        generation = m_generation;
        // The first sign-in posts a load behind the constructor's: one of them is enough, and a
        // second would drop what was inserted since.
        if (generation == m_loadedGeneration)
            return;
    }
    // Read before the lock: the statement runs on the main thread, which may be asking the cache.
    QMap<QString, ContactInfo> loaded = DataBase::getContacts();
    QMutexLocker lock(&contactsMutex);
    // If init raises the generation from 1 to 2 while the first load is reading, that load finds 2
    // here and leaves the cache alone; the load posted by init fills it.
    if (generation != m_generation) {
        qDebug() << "ContactManager: a later sign-in supersedes this load";
        return;
    }
    // Entries inserted since the generation began take precedence over the rows read, which may be
    // older.
    for (auto it = m_insertedSinceSignIn.cbegin(); it != m_insertedSinceSignIn.cend(); ++it)
        loaded.insert(it.key(), *it);
    m_insertedSinceSignIn.clear();
    // For a loaded row only the remark is replaced, so its name and picture from the database
    // survive. The recorded entry is used whole only when the database has no such number.
    for (auto it = m_remarksSinceSignIn.cbegin(); it != m_remarksSinceSignIn.cend(); ++it) {
        auto found = loaded.find(it.key());
        if (found != loaded.end())
            found->remark = it->remark;
        else
            loaded.insert(it.key(), *it);
    }
    m_remarksSinceSignIn.clear();
    // Changed under the same lock as the map: from here on inserts and remark updates go to the
    // map alone, and none can fall between the merge and the switch.
    m_loadedGeneration = generation;
    contacts = loaded;
    qDebug() << "contact count:" << contacts.size();
}

// The entry appears in the cache only once the posted function has run, so a query made right
// after this call may still see the old state.
void ContactManager::insertContact(const QString &phone, const QString &name, const QString &headImage,
                                   const QString &remark, const QString &sex)
{
    ContactInfo info;
    info.headImage = headImage;
    info.name = name;
    info.sex = sex;
    info.phone = phone;
    info.remark = remark;
    // Posted as a function built here, not as a queued signal's argument that the toolkit copies
    // after the hand-over.
    QMetaObject::invokeMethod(
        this, [this, info] { insertContactSlot(info); }, Qt::QueuedConnection);
}

void ContactManager::insertContactSlot(ContactInfo con_info)
{
    QMutexLocker lock(&contactsMutex);
    // Replaces the entry as a whole: an empty picture or remark wipes the one known before.
    contacts.insert(con_info.phone, con_info);
    // The load of this generation is still to come and will overwrite the map, so the entry is
    // also recorded for the merge.
    if (m_loadedGeneration != m_generation) {
        // The whole entry, remark included, replaces what was set before it.
        m_remarksSinceSignIn.remove(con_info.phone);
        m_insertedSinceSignIn.insert(con_info.phone, con_info);
    }
}

// The name is used only when the number is new to the cache; an existing entry keeps its own.
void ContactManager::updateContactRemark(const QString &id, const QString &name, const QString &remark)
{
    QMutexLocker lock(&contactsMutex);
    auto found = contacts.find(id);
    if (found == contacts.end()) {
        ContactInfo info;
        info.phone = id;
        info.name = name;
        info.remark = remark;
        found = contacts.insert(id, info);
    } else {
        found->remark = remark;
    }
    if (m_loadedGeneration != m_generation) {
        // A number stands in at most one of the two records: the remark goes into a recorded
        // insert if there is one, and an insert removes a remark recorded earlier.
        const auto inserted = m_insertedSinceSignIn.find(id);
        if (inserted != m_insertedSinceSignIn.end())
            inserted->remark = remark;
        else
            m_remarksSinceSignIn.insert(id, *found);
    }
}

QString ContactManager::getNameById(const QString &id)
{
    QMutexLocker lock(&contactsMutex);
    // An unknown id yields a default record and so an empty name, without adding an entry to the
    // map.
    return contacts.value(id).name;
}

QString ContactManager::getRemarkById(const QString &id)
{
    QMutexLocker lock(&contactsMutex);
    return contacts.value(id).remark;
}

bool ContactManager::contactNeedUpdate(const QString &id)
{
    QMutexLocker lock(&contactsMutex);
    const auto found = contacts.constFind(id);
    // An entry that updateContactRemark created has no picture, so it still counts as needing an
    // update.
    return found == contacts.constEnd() || found->headImage.isEmpty() || found->name.isEmpty();
}

QString ContactManager::getHeadImageById(const QString &id)
{
    return getHeadImagesById({id}).first();
}

QStringList ContactManager::getHeadImagesById(const QStringList &ids, const NumberHeadIndex *stored)
{
    QStringList paths;
    QVector<int> sexes;
    QStringList missing;
    {
        QMutexLocker lock(&contactsMutex);
        for (const QString &id : ids) {
            QString path;
            int sex = -1;
            const auto found = contacts.constFind(id);
            if (found != contacts.constEnd()) {
                path = found->headImage;
                if (path.isEmpty() || !QFile::exists(path))
                    path.clear();
                sex = found->sex == QLatin1String("B") ? 0 : 1;
            }
            if (path.isEmpty())
                missing << id;
            paths << path;
            sexes << sex;
        }
    }
    // heads runs parallel to missing, and unansweredAt leads database answers back to their
    // places. With a, b and c missing and b found in the index, unanswered is a, c and
    // unansweredAt is 0, 2, so the second answer lands in heads[2].
    QVector<DataBase::HeadAndSex> heads(missing.size());
    QStringList unanswered;
    QVector<int> unansweredAt;
    for (int i = 0; i < missing.size(); ++i) {
        if (!stored || !stored->find(missing.at(i), heads[i])) {
            unanswered << missing.at(i);
            unansweredAt << i;
        }
    }
    const QVector<DataBase::HeadAndSex> read = DataBase::getHeadImagesAndSex(unanswered);
    for (int i = 0; i < read.size(); ++i)
        heads[unansweredAt.at(i)] = read.at(i);
    // Empty paths were added to missing in this same order, so advancing once per empty path keeps
    // next on the matching head.
    int next = 0;
    for (int i = 0; i < paths.size(); ++i) {
        if (!paths.at(i).isEmpty())
            continue;
        const DataBase::HeadAndSex &head = heads.at(next++);
        if (head.found) {
            sexes[i] = head.sex;
            if (!head.picture.isEmpty() && QFile::exists(head.picture)) {
                paths[i] = head.picture;
                continue;
            }
        }
        // Only 1 selects the woman's picture; 0 and the -1 of an id found nowhere both give the
        // man's.
        paths[i] = sexes.at(i) == 1 ? QStringLiteral("qrc:/images/image_woman.png")
                                    : QStringLiteral("qrc:/images/image_man.png");
    }
    return paths;
}

QString ContactManager::simpleInfoUrl(const QString &phone)
{
    QString renterId = SoftPhoneManager::instance()
                           ->value(SoftPhoneManager::instance()->getUserFile(), QStringLiteral("renterId"))
                           .toString();
    // Unlike ContactLookup::lookupUrl, which leaves the tenant out, this address always carries
    // renterId: "undefined" is sent as -1 and an empty value stays empty.
    if (renterId == QLatin1String("undefined"))
        renterId = QStringLiteral("-1");
    return UrlManager::getInstance()->getPhoneUserSimpleInfo() + QStringLiteral("?phone=") + encoded(phone)
        + QStringLiteral("&renterId=") + encoded(renterId) + QStringLiteral("&queryImage=0");
}

// Works through the cookie and the request in turn and answers once on whichever path it leaves.
// The callback's signal is connected queued, so its function runs on the callback's own thread.
// With a null callback the contact is still stored.
void ContactManager::getNameFromServer(const QString &phone, ThreadCallBack *callback)
{
    // A self-deleting callback may be gone soon after this emission, so answering must be the last
    // use of the pointer.
    const auto answer = [callback](ThreadCallBack::CallBackCode code, const QString &body) {
        if (callback)
            emit callback->funSignal(ThreadCallBack::getCodeString(code), ThreadCallBack::getCodeErrorString(code),
                                     body);
    };
    QString cookie;
    if (!HttpMethod::getCookie(SoftPhoneManager::instance()->getCookieUrl(), cookie)) {
        answer(ThreadCallBack::CODE_NETWORK_ABNORMAL, QString());
        return;
    }
    const QMap<QString, QString> headers {{QStringLiteral("Cookie"), cookie}};
    QJsonObject reply;
    if (!HttpMethod::get(simpleInfoUrl(phone), headers, reply, false, QString())) {
        answer(ThreadCallBack::CODE_OTHER_ERRORS, QString());
        return;
    }
    // Absent members read as empty, so a reply without a "user" object still ends in CODE_OK, with
    // empty names.
    const QJsonObject user = reply.value(QStringLiteral("user")).toObject();
    const QString nickName = user.value(QStringLiteral("nickName")).toString();
    const QString name = user.value(QStringLiteral("name")).toString();
    const QString userPhone = user.value(QStringLiteral("phone")).toString();
    QJsonObject body;
    body.insert(QStringLiteral("name"), name);
    body.insert(QStringLiteral("nickName"), nickName);
    qDebug() << "[ContactManager::getNameFromServer]: name" << name << "nickName" << nickName;
    // The facade is the main thread's: the answered contact is stored there, so that no lock of
    // the facade is held while the store waits for the main thread.
    PhoneQApplication::postToMainThread([name, userPhone] {
        if (InstanceMessage *facade = InstanceMessage::getInstance())
            facade->addContact(name, userPhone, userPhone, QString());
    });
    answer(ThreadCallBack::CODE_OK, QString::fromUtf8(QJsonDocument(body).toJson()));
}
