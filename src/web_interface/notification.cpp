/*
 * Plays a fixed sound file through a player that is set up once and reused; vibrate accepts its
 * call and does nothing.
 */
#include "notification.h"

#include <QDebug>
#include <QMediaPlayer>
#include <QUrl>

const char Notification::kBeepFile[] = "/usr/share/sounds/ui-tones/snd_default_beep.wav";

namespace {
[[maybe_unused]] Notification *const s_notification = Notification::instance();
} // namespace

Notification *Notification::instance()
{
    static Notification *plugin = new Notification;
    return plugin;
}

Notification::Notification()
    : CPlugin(QStringLiteral("com.cordova.Notification"))
{
}

void Notification::beep(int, int, int)
{
    if (!m_player) {
        m_player = new QMediaPlayer(this);
        m_player->setVolume(100);
        m_player->setMedia(QUrl::fromLocalFile(QLatin1String(kBeepFile)));
    }
    // Stopping first rewinds to the start, so a beep asked for while another still sounds starts
    // the file again.
    m_player->stop();
    m_player->play();
}

void Notification::vibrate(int, int, int) { }

void Notification::deleteEffectAtStateStopped()
{
    qDebug() << "Notification::deleteEffectAtStateStopped";
}
