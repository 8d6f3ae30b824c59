#pragma once

#include "tv/albumlist.h"

#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// Loads the photos the user shared to the TV into the table "tvpictures" and keeps the album, one
// row per day, in step with it.
class FetchPicture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(AlbumList *albumList READ getAlbumList WRITE setAlbumList NOTIFY albumListChanged)
    // Where the pages load a photo from: this address followed by the photo's "path".
    Q_PROPERTY(QString photoBaseUrl READ photoBaseUrl CONSTANT)

public:
    explicit FetchPicture(QObject *parent = nullptr);

    Q_INVOKABLE void fetchPictureFromTv(QString wexnum);
    // Whether the installation names the TV service: without it there is nothing to ask.
    Q_INVOKABLE bool serviceSet() const;
    // After the service confirmed a deletion: the photo leaves the table; the page fetches again.
    Q_INVOKABLE void deleteFetchPicture(QString picid);

    AlbumList *getAlbumList() const { return m_albumList; }
    void setAlbumList(AlbumList *albumList);
    QString photoBaseUrl() const;

public slots:
    void replyFinished(QNetworkReply *reply);

signals:
    void requestFinished(QString redata);
    void albumListChanged();
    void reloadFetchPictured();

private:
    void storeList(const QByteArray &body);

    QNetworkAccessManager *m_manager = nullptr;
    AlbumList *m_albumList = nullptr;
};
