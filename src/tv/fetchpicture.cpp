/*
 * Asks the TV service for a user's shared photos, stores the answer in the database and refreshes
 * the album from there. The request is asynchronous: fetchPictureFromTv posts it, the manager's
 * finished signal brings the reply to replyFinished, and storeList checks and saves the entries.
 * The album reads the table rather than the reply, so storing has to come before the reload.
 */
#include "fetchpicture.h"

#include "database/DataBase.h"
#include "tv/albumlist.h"
#include "tv/tvshareservice.h"
#include "outsidejson.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

FetchPicture::FetchPicture(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_albumList(new AlbumList(this))
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &FetchPicture::replyFinished);
}

// The previous list is not deleted here; the one made in the constructor stays a child of this
// object. Null is accepted, and storeList then skips the reload.
void FetchPicture::setAlbumList(AlbumList *albumList)
{
    m_albumList = albumList;
    emit albumListChanged();
}

QString FetchPicture::photoBaseUrl() const
{
    return TvShareService::url().toString();
}

void FetchPicture::fetchPictureFromTv(QString wexnum)
{
    TvShareService::postFields(m_manager, QStringLiteral("load_photo.do"), {{QStringLiteral("wexnum"), wexnum}});
}

bool FetchPicture::serviceSet() const
{
    return TvShareService::isSet();
}

void FetchPicture::deleteFetchPicture(QString picid)
{
    // The album is not reloaded here, so it keeps its rows until a later fetch brings it up to
    // date.
    if (DataBase::deleteTVpic(picid))
        emit reloadFetchPictured();
}

void FetchPicture::replyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    // A failed reply is only logged here; its body still goes to storeList, which stores nothing
    // unless it is an object with code "200".
    if (reply->error() != QNetworkReply::NoError)
        qWarning() << "TvFetchPicture: the photo list failed:" << reply->errorString();
    storeList(reply->readAll());
}

void FetchPicture::storeList(const QByteArray &body)
{
    OutsideJson::Verdict verdict = OutsideJson::Accepted;
    const QJsonDocument document = OutsideJson::parse(body, &verdict);
    if (!document.isObject()) {
        qWarning() << "TvFetchPicture: the photo list is not a JSON object:"
                   << (verdict != OutsideJson::Accepted ? OutsideJson::describe(verdict) : "another value");
        return;
    }
    const QJsonObject answer = document.object();
    // The code has to be a JSON string: a numeric 200 reads as empty text and is turned down.
    const QString code = answer.value(QStringLiteral("code")).toString();
    if (code != QLatin1String("200")) {
        qWarning() << "ERROR: code !=200 :" << code;
        return;
    }

    // A missing or non-array "data" gives an empty array: nothing is stored, but the album is
    // still reloaded.
    const QJsonArray photos = answer.value(QStringLiteral("data")).toArray();
    for (const QJsonValue &value : photos) {
        const QJsonObject photo = value.toObject();
        // A missing or non-numeric id becomes -1, which the check below skips without dropping the
        // other photos. An empty title is allowed.
        const int id = photo.value(QStringLiteral("id")).toInt(-1);
        const QString canum = photo.value(QStringLiteral("canum")).toString();
        const QString path = photo.value(QStringLiteral("path")).toString();
        const QString createTime = photo.value(QStringLiteral("creattime")).toString();
        const QString title = photo.value(QStringLiteral("title")).toString();
        if (id == -1 || canum.isEmpty() || path.isEmpty() || createTime.isEmpty()) {
            qWarning() << "ERROR: one of tvpic data is not valid";
            continue;
        }
        DataBase::updateOrInstertTVpic(id, canum, path, createTime, title);
    }

    // reloadData also refreshes the photos of days already shown, but returns false if the days
    // are the same, and then no signal goes out.
    if (m_albumList && m_albumList->reloadData())
        emit albumListChanged();
}
