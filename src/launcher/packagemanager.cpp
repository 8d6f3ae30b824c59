/*
 * Serves the application grid as a flat list model, together with an index from section letter to
 * first row. The first registration fills the list from built-in entries; after that, signals
 * announcing added or removed applications drive the row changes. The model owns its entries and
 * deletes them itself. Section letters and their rows sit in two parallel lists that have to
 * change together.
 */
#include "packagemanager.h"

#include "application.h"
#include "common/defaultsettingsstore.h"

#include "common/threadcheck.h"

#include <QDebug>
#include <QSettings>

namespace {
struct Placeholder
{
    const char *name;
    const char *packageName;
};

const Placeholder kPlaceholders[] = {
    {"marigold", "com.marigold"},
    {"Elder", "com.elder"},
    {"Ember", "com.ember"},
    {"Tansy", "com.tansy"},
};

// Shown on the grid when nothing was ever saved there.
const char *const kFirstGrid[] = {"com.marigold", "com.ember", "com.tansy"};
} // namespace

PackageManager::PackageManager(QObject *parent)
    : QAbstractListModel(parent)
{
    // Announcements are the model's own signals, looped back to its slots. Emitted from another
    // thread, they are queued to the thread the model lives in.
    connect(this, &PackageManager::newApplicationDetected, this, &PackageManager::addApplication);
    connect(this, &PackageManager::removedApplication, this, &PackageManager::removeApplication);
}

PackageManager::~PackageManager()
{
    qDeleteAll(m_applications);
}

int PackageManager::rowCount(const QModelIndex &) const
{
    return m_applications.size();
}

QVariant PackageManager::data(const QModelIndex &index, int role) const
{
    // Also catches an invalid index, whose row is -1.
    if (index.row() < 0 || index.row() >= m_applications.size())
        return {};
    const Application *application = m_applications.at(index.row());
    switch (role) {
    case NameRole:
        return application->name();
    case PackageNameRole:
        return application->packageName();
    case CategoryRole:
        return application->category();
    default:
        return {};
    }
}

QHash<int, QByteArray> PackageManager::roleNames() const
{
    return {{NameRole, "name"}, {PackageNameRole, "packageName"}, {CategoryRole, "category"}};
}

QStringList PackageManager::sections() const
{
    return m_sections;
}

void PackageManager::launchApplication(const QString &) { }

void PackageManager::registerBroadcast()
{
    assertMainThread("PackageManager::registerBroadcast");
    // Filling appends, so a second pass would list each placeholder twice.
    if (m_filled)
        return;
    m_filled = true;
    retrievePackages();
}

int PackageManager::indexOfSection(const QString &section) const
{
    const int at = m_sections.indexOf(section);
    // The same position is used in both lists; -1 means the section is unknown.
    return at < 0 ? -1 : m_sectionIndexes.value(at, -1);
}

void PackageManager::openApplicationInfo(const QString &) { }

void PackageManager::addApplicationToGrid(const QString &name, const QString &packageName)
{
    emit addedApplicationToGrid(name, packageName);
}

QString PackageManager::returnAppname(int index) const
{
    return index >= 0 && index < m_applications.size() ? m_applications.at(index)->name() : QString();
}

QString PackageManager::returnApppackageName(int index) const
{
    return index >= 0 && index < m_applications.size() ? m_applications.at(index)->packageName() : QString();
}

void PackageManager::testJNICall() { }

void PackageManager::emitAddApplication(const QString &name, const QString &packageName)
{
    emit newApplicationDetected(name, packageName);
}

void PackageManager::emitRemoveApplication(const QString &packageName)
{
    emit removedApplication(packageName);
}

void PackageManager::retrievePackages()
{
    assertMainThread("PackageManager::retrievePackages");
    beginResetModel();
    for (const Placeholder &placeholder : kPlaceholders)
        m_applications.append(
            new Application(QString::fromUtf8(placeholder.name), QString::fromUtf8(placeholder.packageName)));

    QSettings store(defaultSettingsStorePath(), QSettings::IniFormat);
    // Only the array's size matters here; it is 0 when the array is missing or empty.
    const int saved = store.beginReadArray(QStringLiteral("packages"));
    store.endArray();
    if (saved == 0) {
        // Follows the order of kFirstGrid, which leaves out Elder. On the first fill the section
        // lists are still empty while these signals go out.
        for (const char *packageName : kFirstGrid) {
            for (const Application *application : qAsConst(m_applications)) {
                if (application->packageName() == QLatin1String(packageName))
                    emit addedApplicationToGrid(application->name(), application->packageName());
            }
        }
    }

    appendNewSections();
    endResetModel();
    emit sectionsChanged();
}

void PackageManager::addApplication(const QString &name, const QString &packageName)
{
    assertMainThread("PackageManager::addApplication");
    int row = 0;
    // Stops at the first name that sorts after the new one, by code unit, so capitals come before
    // small letters. In the freshly filled list "nettle" passes all four names and goes to row 4,
    // while "Fern" stops at "marigold" and goes to row 0.
    while (row < m_applications.size() && !(m_applications.at(row)->name() > name))
        ++row;
    qDebug() << Q_FUNC_INFO << "NAME:" << name << " PACKAGE:" << packageName;

    beginInsertRows(QModelIndex(), row, row);
    auto *application = new Application(name, packageName);
    m_applications.insert(row, application);
    endInsertRows();

    // Rows recorded earlier are left as they were, and the grid is not told: it files new
    // applications on its next fill.
    if (!m_sections.contains(application->category())) {
        m_sections.append(application->category());
        m_sectionIndexes.append(row);
    }
}

void PackageManager::removeApplication(const QString &packageName)
{
    assertMainThread("PackageManager::removeApplication");
    qDebug() << Q_FUNC_INFO << packageName;
    // The loop walks a copy because it removes from the member list; several entries with the same
    // package name all go.
    const QList<Application *> applications = m_applications;
    for (Application *application : applications) {
        if (application->packageName() != packageName)
            continue;
        // Looked up afresh, since earlier removals shift the rows.
        const int row = m_applications.indexOf(application);
        beginRemoveRows(QModelIndex(), row, row);
        m_applications.removeAt(row);
        endRemoveRows();
        delete application;
    }
    // appendNewSections() only adds, so both lists are emptied for a full rebuild: once Elder is
    // removed from the filled list, "T" moves from row 3 to row 2.
    m_sections.clear();
    m_sectionIndexes.clear();
    appendNewSections();
    emit sectionsChanged();
}

// Records the first row of each letter not yet known and leaves known ones alone. The filled list
// gives M at 0, E at 1 and T at 3; Ember adds nothing, as Elder already brought E.
void PackageManager::appendNewSections()
{
    for (int row = 0; row < m_applications.size(); ++row) {
        const QString category = m_applications.at(row)->category();
        if (!m_sections.contains(category)) {
            m_sections.append(category);
            m_sectionIndexes.append(row);
        }
    }
}
