#pragma once

#include "cplugin.h"

#include <QList>
#include <QUrl>
#include <QVariantMap>

class QMediaPlayer;
class QMediaRecorder;

// "com.cordova.Media": plays a local media file for a page with one player, kept from the first
// openMedia on. Nothing records. Not enabled by the plug-in list. Made during static
// initialisation; never deleted. Main thread only.
class Media : public CPlugin
{
    Q_OBJECT
public:
    static Media *instance();

    void init() override;

public slots:
    void openMedia(int scId, int ecId, QVariantMap p_options);
    void getCurrentPosition(int scId, int ecId, QVariantMap p_options);
    long getDuration(int scId, int ecId, QVariantMap p_options);
    void play(int scId, int ecId, QVariantMap p_options);
    void pause(int scId, int ecId, QVariantMap p_options);
    void stop(int scId, int ecId, QVariantMap p_options);
    void relase(int scId, int ecId, QVariantMap p_options);
    void startRecording(int scId, int ecId, QVariantMap p_options);
    void stopRecording(int scId, int ecId, QVariantMap p_options);
    void seekTo(int scId, int ecId, QVariantMap p_options);

protected:
    void updateCurrentPosition(qint64 position);

private:
    Media();

    qint64 m_position = 0;
    qint64 m_duration = 0;
    QUrl m_url;
    QMediaPlayer *m_player = nullptr;
    QMediaRecorder *m_recorder = nullptr;
    QList<int> m_successIds;
    QList<int> m_errorIds;
};
