/*
 * Plays one local file at a time through a lazily made player; play, pause, stop and seekTo do
 * nothing until openMedia has made it. The player's positionChanged signal feeds a cached
 * position, and getCurrentPosition answers from that cache rather than asking the player.
 */
#include "media.h"

#include <QMediaPlayer>
#include <QMediaRecorder>

namespace {
[[maybe_unused]] Media *const s_media = Media::instance();
} // namespace

Media *Media::instance()
{
    static Media *plugin = new Media;
    return plugin;
}

Media::Media()
    : CPlugin(QStringLiteral("com.cordova.Media"))
{
}

void Media::init()
{
    // Resets only the cached numbers; an existing player keeps its media, and its next
    // positionChanged overwrites the position.
    m_position = 0;
    m_duration = 0;
}

void Media::openMedia(int, int, QVariantMap p_options)
{
    m_url = QUrl::fromLocalFile(p_options.value(QStringLiteral("source")).toString());
    // One player for every file a page opens.
    if (!m_player) {
        m_player = new QMediaPlayer(this);
        // Connected inside the branch, so opening more files adds no second connection.
        connect(m_player, &QMediaPlayer::positionChanged, this, &Media::updateCurrentPosition);
    }
    m_player->setMedia(m_url);
    m_player->setVolume(50);
    // Loading is asynchronous: 0 until the media has loaded.
    m_duration = m_player->duration();
}

void Media::getCurrentPosition(int scId, int ecId, QVariantMap)
{
    m_successIds.append(scId);
    m_errorIds.append(ecId);
    // Copied and cleared before the callbacks run, so a request made from inside one starts with
    // empty lists and no id is answered twice.
    const QList<int> ids = m_successIds;
    m_successIds.clear();
    m_errorIds.clear();
    for (int id : ids)
        callback(id, QString::number(m_position));
}

long Media::getDuration(int, int, QVariantMap)
{
    return long(m_duration);
}

void Media::play(int, int, QVariantMap)
{
    if (m_player)
        m_player->play();
}

void Media::pause(int, int, QVariantMap)
{
    if (m_player)
        m_player->pause();
}

void Media::stop(int, int, QVariantMap)
{
    if (m_player)
        m_player->stop();
}

void Media::relase(int, int, QVariantMap) { }

void Media::startRecording(int, int, QVariantMap)
{
    if (m_recorder)
        m_recorder->record();
}

void Media::stopRecording(int, int, QVariantMap)
{
    if (m_recorder)
        m_recorder->stop();
}

void Media::seekTo(int, int, QVariantMap p_options)
{
    // The key that carries the path in openMedia carries milliseconds here; a missing or
    // non-numeric value converts to 0, the start.
    if (m_player)
        m_player->setPosition(p_options.value(QStringLiteral("source")).toLongLong());
}

void Media::updateCurrentPosition(qint64 position)
{
    m_position = position;
}
