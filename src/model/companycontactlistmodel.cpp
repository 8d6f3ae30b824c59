/*
 * Serves directory rows to a view, which sees the first m_shown of them, and keeps an index from a
 * phone to the first row bearing it. Rows come singly through loadDataToModel or as a whole level
 * through setRows and replaceRows, and both ways overlay the presences stored by
 * loadImageAndPhone. Rows, index and shown count have to change together, since a lookup goes
 * straight from index to row. Replacing, appending and clearing emit nothing, so layoutChangedFun
 * has to follow, while showMoreRows notifies by itself.
 */
#include "companycontactlistmodel.h"

#include <algorithm>

CompanyContactListModel::CompanyContactListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    qRegisterMetaType<QList<CompanyContactStr *>>("QList<CompanyContactStr*>");
    m_roles = {{KeyRole, "key"},         {GroupIdRole, "groupid"},   {FatherIdRole, "fatherid"},
               {GroupNameRole, "groupname"}, {IsOpenRole, "isopen"},  {PhoneRole, "phone"},
               {NameRole, "name"},       {PicNameRole, "picname"},   {PresenseRole, "presense"},
               {SipNumRole, "sipNum"},   {WorkNumRole, "workNum"},   {EmailRole, "email"},
               {GenderRole, "gender"},   {DepartmentRole, "department"}, {PhoneNumRole, "phoneNum"},
               {ListIdRole, "listId"}};
}

int CompanyContactListModel::rowCount(const QModelIndex &parent) const
{
    // A list: its rows have none of their own.
    return parent.isValid() ? 0 : m_shown;
}

QVariant CompanyContactListModel::data(const QModelIndex &index, int role) const
{
    // Compared with the shown count, not the rows held, so rows waiting for showMoreRows stay
    // hidden.
    if (!index.isValid() || index.row() >= m_shown)
        return QVariant();
    const CompanyContactStr &row = m_rows.at(index.row());
    switch (role) {
    case KeyRole:
        return row.key;
    case GroupIdRole:
        return row.groupid;
    case FatherIdRole:
        return row.fatherid;
    case GroupNameRole:
        return row.groupname;
    case IsOpenRole:
        return row.isopen;
    case PhoneRole:
        return row.phone;
    case NameRole:
        return row.name;
    case PicNameRole:
        return row.picname;
    case PresenseRole:
        return row.presense;
    case SipNumRole:
        return row.sipNum;
    case WorkNumRole:
        return row.workNum;
    case EmailRole:
        return row.email;
    case GenderRole:
        return row.gender;
    case DepartmentRole:
        return row.department;
    case PhoneNumRole:
        return row.phoneNum;
    case ListIdRole:
        return row.listId;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> CompanyContactListModel::roleNames() const
{
    return m_roles;
}

void CompanyContactListModel::loadDataToModel(int key, int groupid, const QString &groupname, int isopen,
                                              int fatherid, const QString &picname, const QString &name,
                                              const QString &phone, int presense, const QString &sipNum,
                                              const QString &workNum, const QString &email, const QString &gender,
                                              const QString &department, const QString &phoneNum,
                                              const QString &listId)
{
    appendRow(makeRow(key, groupid, groupname, isopen, fatherid, picname, name, phone, presense, sipNum, workNum, email,
                      gender, department, phoneNum, listId));
}

CompanyContactListModel::CompanyContactStr
CompanyContactListModel::makeRow(int key, int groupid, const QString &groupname, int isopen, int fatherid,
                                 const QString &picname, const QString &name, const QString &phone, int presense,
                                 const QString &sipNum, const QString &workNum, const QString &email,
                                 const QString &gender, const QString &department, const QString &phoneNum,
                                 const QString &listId)
{
    CompanyContactStr row;
    row.key = key;
    row.groupid = groupid;
    row.groupname = groupname;
    row.isopen = isopen;
    // Stored as text, unlike groupid, so the role yields a string: 12 becomes "12".
    row.fatherid = QString::number(fatherid);
    row.picname = picname;
    row.name = name;
    row.phone = phone;
    row.presense = presense;
    row.sipNum = sipNum;
    row.workNum = workNum;
    row.email = email;
    row.gender = gender;
    row.department = department;
    row.phoneNum = phoneNum;
    row.listId = listId;
    return row;
}

void CompanyContactListModel::setRows(QList<CompanyContactStr> rows)
{
    // The index has to be built while rows still holds the data, because the next call moves it
    // away.
    QHash<QString, int> firstRows = firstRowsOfPhones(rows);
    replaceRows(std::move(rows), std::move(firstRows));
}

// The index passed in has to belong to exactly these rows; it is not checked, and a wrong position
// would make getContactByPhone read another row or run past the end.
std::shared_ptr<void> CompanyContactListModel::replaceRows(QList<CompanyContactStr> rows,
                                                           QHash<QString, int> firstRowOfPhone, int shown)
{
    // The old rows and index are moved out, not freed, so the cost of destroying a large level
    // falls on whoever drops the returned pointer. A shared_ptr<void> made this way still destroys
    // the pair correctly.
    auto replaced = std::make_shared<std::pair<QList<CompanyContactStr>, QHash<QString, int>>>(
        std::move(m_rows), std::move(m_firstRowOfPhone));
    m_rows = std::move(rows);
    m_firstRowOfPhone = std::move(firstRowOfPhone);
    // With 3 rows, a shown of 4 is cut to 3 and -1 shows all 3.
    m_shown = shown < 0 ? m_rows.size() : std::min(shown, m_rows.size());
    // The overlay changes the presence and not the phone, so the index stays valid.
    if (!m_presences.isEmpty()) {
        for (CompanyContactStr &row : m_rows)
            takePresence(row);
    }
    return replaced;
}

QHash<QString, int> CompanyContactListModel::firstRowsOfPhones(const QList<CompanyContactStr> &rows)
{
    QHash<QString, int> first;
    first.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        // insert would overwrite an earlier position, hence the test: phones a, b, a give a at 0
        // and b at 1. Rows without a phone share the empty key.
        if (!first.contains(rows.at(i).phone))
            first.insert(rows.at(i).phone, i);
    }
    return first;
}

bool CompanyContactListModel::showMoreRows(int count)
{
    // With 10 rows held, 8 shown and a count of 4, more is 2 and rows 8 to 9 are inserted. A huge
    // count simply means all the rest.
    const int more = std::min(count, m_rows.size() - m_shown);
    if (more > 0) {
        beginInsertRows(QModelIndex(), m_shown, m_shown + more - 1);
        // Changed between begin and end, because Qt expects rowCount() to give the old number
        // before the insertion and the new one after it.
        m_shown += more;
        endInsertRows();
    }
    return m_shown < m_rows.size();
}

void CompanyContactListModel::appendRow(CompanyContactStr &&row)
{
    takePresence(row);
    // The current size is the position the row is about to get, so this comes before the append,
    // which also moves the phone away.
    if (!m_firstRowOfPhone.contains(row.phone))
        m_firstRowOfPhone.insert(row.phone, m_rows.size());
    m_rows.append(std::move(row));
    // Appending shows all rows held, including those a level shown in parts was still keeping
    // back.
    m_shown = m_rows.size();
}

void CompanyContactListModel::takePresence(CompanyContactStr &row) const
{
    const auto known = m_presences.constFind(row.phone);
    if (known != m_presences.cend())
        row.presense = known->presense;
}

// Stored presences survive, so rows loaded afterwards still receive them.
void CompanyContactListModel::clear()
{
    m_rows.clear();
    m_firstRowOfPhone.clear();
    m_shown = 0;
}

void CompanyContactListModel::layoutChangedFun()
{
    emit layoutChanged();
}

// Rows already in the model are not touched; the values take effect when rows are next appended or
// replaced.
void CompanyContactListModel::loadImageAndPhone(const QList<QString> &phones, const QList<QString> &images,
                                                const QList<QString> &presences)
{
    const int count = std::min({phones.size(), images.size(), presences.size()});
    // A repeated phone keeps its last entry, and a presence text that is no number is stored as 0.
    for (int i = 0; i < count; ++i)
        m_presences.insert(phones.at(i), imageAndPresense {images.at(i), presences.at(i).toInt()});
}

bool CompanyContactListModel::getContactByPhone(const QString &phone, CompanyContactStr &out) const
{
    const auto row = m_firstRowOfPhone.constFind(phone);
    // A row held but not yet shown counts as unknown until showMoreRows reaches it. On false, out
    // is left as it was.
    if (row == m_firstRowOfPhone.cend() || *row >= m_shown)
        return false;
    out = m_rows.at(*row);
    return true;
}
