#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVector>

class SqlQueryModel;

// The shared TV photos, one row per day, newest day first: each row holds the day (dd/mm/yyyy) and
// a list model of that day's photos from the table "tvpictures".
class AlbumList : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Roles { AlbumNameRole = Qt::UserRole + 1, AlbumPhotosRole };

    explicit AlbumList(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    // Follows the days the table holds now; true when the rows changed. Rows that stay are not
    // announced as changed: the caller tells the page.
    bool reloadData();

private:
    static void showDay(SqlQueryModel *model, const QString &day);

    QStringList albumNameList;
    QList<SqlQueryModel *> albumPhotoList;
    // Whether row i's photo list has been handed out and so must follow its day. Each day's query
    // reads the whole table: run for every day up front, a long album froze the page for seconds,
    // so a day's photos are read when a view first asks for them.
    mutable QVector<bool> albumPhotoShown;
};
