/*
 * Gives a recording a time-stamped .wav name when the output location is still a folder, and picks
 * a WAV container for raw samples.
 */
#include "voicerecorder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

VoiceRecorder::VoiceRecorder(QObject *parent)
    : QAudioRecorder(parent)
{
}

QString VoiceRecorder::containerFor(const QString &codec, const QStringList &containers)
{
    // Raw samples without a header are no recording a peer can play.
    if (codec == QLatin1String("audio/x-raw") && containers.contains(QLatin1String("audio/x-wav")))
        return QStringLiteral("audio/x-wav");
    return QString();
}

void VoiceRecorder::record()
{
    const QUrl location = outputLocation();
    // A paused recorder skips this, so resuming stays on its file.
    if (state() == QMediaRecorder::StoppedState && location.isLocalFile() && QFileInfo(location.toLocalFile()).isDir()) {
        const QDir folder(location.toLocalFile());
        const QString stem = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
        QString name = stem + QStringLiteral(".wav");
        // A name already taken gets a suffix: stem.wav, then stem_1.wav, then stem_2.wav.
        for (int n = 1; folder.exists(name); ++n)
            name = QStringLiteral("%1_%2.wav").arg(stem).arg(n);
        setOutputLocation(QUrl::fromLocalFile(folder.filePath(name)));
    }
    QAudioRecorder::record();
}
