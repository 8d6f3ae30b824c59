/*
 * Turns a JSON answer into directory rows and puts them into the list and breadcrumb models.
 * Reading and showing are separate steps: readLevel builds a Level without touching the models,
 * showLevel moves it into them, and reloadData runs both in turn. A non-empty "data" array marks a
 * top level, which goes through loadTopLevel; otherwise the rows come from "childGroups" and
 * "phones". A long level can be shown in parts by a timer that restarts itself until all rows
 * show.
 */
#include "companycontactmanager.h"

#include "model/companycontactgrouplistmodel.h"
#include "model/companycontactlistmodel.h"
#include "outsidejson.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

// The macro only marks the text for translation; levelRows translates it with tr() when it is
// used. The context given here has to stay the class name, or tr() would not find the entry.
const char *const CompanyContactManager::kNoContactsText = QT_TRANSLATE_NOOP("CompanyContactManager", "无联系人");

namespace {
// A level shown in parts: a view makes a row's item in about a millisecond, several on a busy
// machine, so a part of a few rows a frame keeps the window's steps short until more rows show
// than a window holds.
const int kRowsPerPart = 4;
const int kRowsInParts = 64;
const int kPartIntervalMs = 16;

// A missing key or a value of another type reads as 0, so a number sent as text, such as "12",
// gives 0 as well.
int integer(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toInt();
}

// Likewise, a missing key or a number reads as an empty string.
QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// A department row, or the placeholder of an empty level: no person fields, no presence.
CompanyContactListModel::CompanyContactStr groupRow(int groupid, const QString &groupname, int isopen, int fatherid)
{
    return CompanyContactListModel::makeRow(0, groupid, groupname, isopen, fatherid, QString(), QString(), QString(),
                                            -1, QString(), QString(), QString(), QString(), QString(), QString(),
                                            QString());
}
} // namespace

CompanyContactManager::CompanyContactManager(QObject *parent)
    : QObject(parent)
    , m_listModel(new CompanyContactListModel())
    , m_groupModel(new CompanyContactGroupListModel())
{
    // Single shot, so the interval to the next part starts once the last one is inserted and
    // timeouts cannot pile up on a slow machine.
    m_nextPart.setSingleShot(true);
    m_nextPart.setInterval(kPartIntervalMs);
    connect(&m_nextPart, &QTimer::timeout, this, [this] {
        const int shown = m_listModel->rowCount();
        // A level of 200 rows starts with 4 and grows by 4 up to 64 in 15 steps; the 16th adds the
        // remaining 136 at once.
        if (m_listModel->showMoreRows(shown < kRowsInParts ? kRowsPerPart : std::numeric_limits<int>::max()))
            m_nextPart.start();
    });
}

CompanyContactManager::~CompanyContactManager()
{
    // Both models were made without a parent, so no QObject tree deletes them.
    delete m_listModel;
    delete m_groupModel;
}

bool CompanyContactManager::reloadData(const QString &json)
{
    Level level = readLevel(json);
    const bool readable = level.readable;
    showLevel(std::move(level));
    return readable;
}

CompanyContactManager::Level CompanyContactManager::readLevel(const QString &json)
{
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonDocument document = OutsideJson::parse(json.toUtf8(), &verdict);
    Level level;
    // An unreadable answer does not end the method: a document that is no object gives an empty
    // QJsonObject, so the code below finds no fields and leaves the level without rows.
    level.readable = verdict == OutsideJson::Accepted && document.isObject();
    if (!level.readable)
        qWarning() << "CompanyContactManager::reloadData: the answer is no JSON object:"
                   << (verdict != OutsideJson::Accepted ? OutsideJson::describe(verdict) : "not an object");
    const QJsonObject answer = document.object();
    // Decides only what is logged; the rows are read whatever it says.
    const bool success = answer.value(QLatin1String("success")).toBool();
    if (success)
        qDebug() << "CompanyContactManager::reloadData:CompanyContactManager::reloadData : success";
    else
        qDebug() << "CompanyContactManager::reloadData:error:" << answer.value(QLatin1String("error")).toVariant()
                 << ":" << answer.value(QLatin1String("errorStr")).toVariant();

    level.topGroups = answer.value(QLatin1String("data")).toArray();
    if (level.topGroups.isEmpty()) {
        level.rows = levelRows(answer.value(QLatin1String("childGroups")).toArray(),
                               answer.value(QLatin1String("phones")).toArray());
        // Indexed here, so that showLevel has only to move the result into the model.
        level.firstRowOfPhone = CompanyContactListModel::firstRowsOfPhones(level.rows);
    }
    return level;
}

std::shared_ptr<void> CompanyContactManager::showLevel(Level level, Pace pace)
{
    // Ends the parts of the previous level, whose timer would otherwise go on acting on the rows
    // put in below.
    m_nextPart.stop();
    if (!level.topGroups.isEmpty()) {
        // Emptied first, because for a single root loadTopLevel fills the breadcrumb and adds no
        // rows.
        std::shared_ptr<void> replaced = m_listModel->replaceRows({}, {});
        loadTopLevel(level.topGroups);
        return replaced;
    }
    // Up to 4 rows fit into the first part, so no timer is needed. The size has to be read before
    // the rows are moved.
    const bool inParts = pace == Pace::InParts && level.rows.size() > kRowsPerPart;
    std::shared_ptr<void> replaced = m_listModel->replaceRows(std::move(level.rows), std::move(level.firstRowOfPhone),
                                                              inParts ? kRowsPerPart : -1);
    // Views learn of the replaced rows before the timer starts, so later insertions continue from
    // a row count they know.
    m_listModel->layoutChangedFun();
    if (inParts)
        m_nextPart.start();
    return replaced;
}

void CompanyContactManager::loadTopLevel(const QJsonArray &groups)
{
    m_groupModel->clear();
    // A single group is the root: it becomes the first breadcrumb entry and its id is announced.
    // Otherwise the groups are listed as rows and the breadcrumb stays empty.
    if (groups.size() == 1) {
        const QJsonObject root = groups.first().toObject();
        const int groupId = integer(root, "groupId");
        m_groupModel->loadDataToModel(groupId, text(root, "groupName"));
        // Directly connected slots run here, before the two layout signals below.
        emit getGroupIdSuccessSignal(groupId);
    } else {
        QList<CompanyContactListModel::CompanyContactStr> rows;
        for (const QJsonValue &value : groups) {
            const QJsonObject group = value.toObject();
            rows.append(groupRow(integer(group, "groupId"), text(group, "groupName"), 0, 0));
        }
        m_listModel->setRows(rows);
    }
    m_groupModel->layoutChangedFun();
    m_listModel->layoutChangedFun();
}

QList<CompanyContactListModel::CompanyContactStr> CompanyContactManager::levelRows(const QJsonArray &childGroups,
                                                                                   const QJsonArray &phones)
{
    QList<CompanyContactListModel::CompanyContactStr> rows;
    // Two empty arrays give no row at all, not the placeholder added at the end.
    if (childGroups.isEmpty() && phones.isEmpty())
        return rows;
    rows.reserve(childGroups.size() + phones.size());
    for (const QJsonValue &value : childGroups) {
        const QJsonObject group = value.toObject();
        // An entry that is not an object converts to an empty one and is skipped here too.
        if (group.isEmpty())
            continue;
        rows.append(
            groupRow(integer(group, "id"), text(group, "m_group_name"), 0, integer(group, "m_father_group_id")));
    }
    for (const QJsonValue &value : phones) {
        const QJsonObject entry = value.toObject();
        const QJsonObject user = entry.value(QLatin1String("phoneUser")).toObject();
        if (user.isEmpty())
            continue;
        QString name = text(user, "cot_name");
        // A person without a name is listed under the phone number.
        if (name.isEmpty())
            name = text(user, "cot_phone");
        const int id = integer(user, "id");
        // A person row carries the user's id in groupid and, as text, in listId. Its phone, the
        // key for stored presences, is "app_number", while "cot_phone" goes to phoneNum. The
        // department joins two fields, "Sales" and "Lead" giving "Sales/Lead", and keeps the slash
        // when one is empty.
        rows.append(CompanyContactListModel::makeRow(
            1, id, QString(), -1, -1, text(entry, "image"), name, text(user, "app_number"), integer(user, "cot_type"),
            text(user, "m_user"), text(user, "m_work_number"), text(user, "m_email"), text(user, "cot_sex"),
            text(user, "cot_department") + QLatin1Char('/') + text(user, "cot_honor"), text(user, "cot_phone"),
            QString::number(id)));
    }
    // Reached when entries came but none was usable. The placeholder has key 0 like a department
    // and differs by its group id of -1.
    if (rows.isEmpty())
        rows.append(groupRow(-1, tr(kNoContactsText), -1, -1));
    return rows;
}

// To count for a level, this has to run before showLevel puts its rows into the model.
void CompanyContactManager::loadImage(const QList<QString> &phones, const QList<QString> &images,
                                      const QList<QString> &presences)
{
    m_listModel->loadImageAndPhone(phones, images, presences);
}

void CompanyContactManager::loadDataToGroupModel(int groupid, const QString &groupname)
{
    m_groupModel->loadDataToModel(groupid, groupname);
    m_groupModel->layoutChangedFun();
}

// n is the number of groups to keep, not to drop: 2 leaves the first two.
void CompanyContactManager::remove(int n)
{
    m_groupModel->remove(n);
}
