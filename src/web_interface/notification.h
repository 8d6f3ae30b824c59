#pragma once

#include "cplugin.h"

class QMediaPlayer;

// "com.cordova.Notification": the page's beep, played by one player kept for all beeps. The beep
// sound of the platform this was made for is absent here, so the beep is silent.
// Made during static initialisation; the player is made at the first beep. Main thread only.
class Notification : public CPlugin
{
    Q_OBJECT
public:
    static const char kBeepFile[];

    static Notification *instance();

public slots:
    // Plays the beep once, whatever the count.
    void beep(int scId, int ecId, int p_times);
    void vibrate(int scId, int ecId, int p_milliseconds);

private:
    Notification();
    void deleteEffectAtStateStopped();

    QMediaPlayer *m_player = nullptr;
};
