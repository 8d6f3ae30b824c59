/*
 * Presents the photo days as a table model whose rows come from three parallel lists: day name,
 * photo model and shown flag. The constructor fills them through reloadData, which later brings
 * them back in step with the database. A row's query runs when data is first asked for its photos,
 * and from then on at each reload. The three lists must keep the same length and order.
 */
#include "albumlist.h"

#include "database/DataBase.h"
#include "database/SqlQueryModel.h"

#include <QDebug>

namespace {
// The day is compared as text, so this format has to match the day strings the database lists.
const char kDayQuery[] =
    "select * from tvpictures  where strftime( '%d/%m/%Y',createtime)=? order by createtime desc ";
} // namespace

AlbumList::AlbumList(QObject *parent)
    : QAbstractTableModel(parent)
{
    reloadData();
}

int AlbumList::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    qDebug() << "albumNameList rowCount:" << albumNameList.size();
    return albumNameList.size();
}

int AlbumList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant AlbumList::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= albumNameList.size())
        return QVariant();
    if (role == AlbumNameRole)
        return albumNameList.at(row);
    if (role == AlbumPhotosRole) {
        if (!albumPhotoShown.at(row)) {
            showDay(albumPhotoList.at(row), albumNameList.at(row));
            albumPhotoShown[row] = true;
        }
        // The photo model stays a child of this list; the view gets a bare pointer that lasts
        // until the row is removed.
        return QVariant::fromValue(static_cast<QObject *>(albumPhotoList.at(row)));
    }
    return QVariant();
}

QHash<int, QByteArray> AlbumList::roleNames() const
{
    return {{AlbumNameRole, QByteArrayLiteral("albumName")}, {AlbumPhotosRole, QByteArrayLiteral("albumPhotos")}};
}

void AlbumList::showDay(SqlQueryModel *model, const QString &day)
{
    model->setQuery(QLatin1String(kDayQuery), QVariantList {day});
}

// Days are matched by position, not by name. With rows A, B and the table now at C, A, B, rows 0
// and 1 become C and A, and B is inserted as row 2.
bool AlbumList::reloadData()
{
    const QStringList days = DataBase::getTvPicsTimeList();
    const int n = days.size();
    const int m = albumNameList.size();
    bool changed = false;

    for (int i = 0; i < qMin(m, n); ++i) {
        if (albumNameList.at(i) != days.at(i)) {
            albumNameList[i] = days.at(i);
            changed = true;
        }
        // Run even when the day is unchanged, since its photos may have changed while the view
        // keeps the same model.
        if (albumPhotoShown.at(i))
            showDay(albumPhotoList.at(i), days.at(i));
    }

    if (n > m) {
        beginInsertRows(QModelIndex(), m, n - 1);
        for (int i = m; i < n; ++i) {
            albumNameList.append(days.at(i));
            albumPhotoList.append(new SqlQueryModel(this));
            albumPhotoShown.append(false);
        }
        endInsertRows();
        return true;
    }
    if (n < m) {
        beginRemoveRows(QModelIndex(), n, m - 1);
        while (albumNameList.size() > n) {
            albumNameList.removeLast();
            // Deleted from the event loop, because a view may still hold this model while the
            // removal is being announced.
            albumPhotoList.takeLast()->deleteLater();
            albumPhotoShown.removeLast();
        }
        endRemoveRows();
        return true;
    }
    return changed;
}
