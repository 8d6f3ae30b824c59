#pragma once

#include <QAudioRecorder>

// The recorder the voice-message pages drive. The pages start it with record() and expect the
// recording service to pick a file inside the output folder; the GStreamer service instead writes
// to the output location itself and fails on a folder. So record() on a recorder whose output
// location is a folder first names a new file there, which the location then shows.
class VoiceRecorder : public QAudioRecorder
{
    Q_OBJECT
public:
    explicit VoiceRecorder(QObject *parent = nullptr);

    // "audio/x-wav" where the service records raw PCM into no container of its own choosing.
    static QString containerFor(const QString &codec, const QStringList &containers);

public slots:
    // Hides QMediaRecorder::record for QML and for callers that hold a VoiceRecorder.
    void record();
};
