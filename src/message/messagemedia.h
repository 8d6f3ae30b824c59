#pragma once

#include <QAudioBuffer>
// Whole, not declared ahead: QML reaches the recorder through the property only when its type
// is known where the property is declared.
#include <QAudioRecorder>
#include <QMediaRecorder>
#include <QObject>
#include <QString>
#include <QVector>

class QAudioProbe;

// Records voice messages into the user's "smsFile/audio/" folder and measures the input level
// while recording. The pages drive the exposed recorder (record, stop), take the recording's
// names from here and call init() after each sent or cancelled recording, so the next one starts
// on a fresh recorder. Main thread only; probed buffers arrive queued.
class MessageMedia : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAudioRecorder *recorder READ getRecorder WRITE setRecorder NOTIFY recorderChanged)
    Q_PROPERTY(double level READ getLevel WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(QString recorderFileShortName READ getRecorderFileShortName NOTIFY recorderFileShortNameChanged)
public:
    explicit MessageMedia(QObject *parent = nullptr);
    ~MessageMedia() override;

    // A new recorder and probe in place of the old ones, encoding PCM at very high quality into the
    // output folder; everything else is the recording service's choice.
    Q_INVOKABLE void init();
    // The output folder followed by the short name.
    Q_INVOKABLE QString getOutputLocationFile();
    // Whether the system offers a sound input now. Without one the recording service does not
    // fail: it records from a stand-in source, so the pages ask before and after recording.
    Q_INVOKABLE bool inputAvailable() const;
    // The last path part of the file the recorder wrote, or, before it wrote one, of its output
    // location (the folder, so ""); the previous name when neither has a part.
    QString getRecorderFileShortName();

    QAudioRecorder *getRecorder() const { return recorder; }
    void setRecorder(QAudioRecorder *value);
    double getLevel() const { return level; }
    void setLevel(double value);

    // The level of each channel of a buffer, 0.0 to about 1.0: none for a format that is invalid,
    // big-endian or not "audio/pcm"; zeros for a sample type and size without a known peak.
    static QVector<double> getBufferLevels(const QAudioBuffer &buffer);

signals:
    void recorderChanged();
    void levelChanged();
    void recorderFileShortNameChanged();
    // The recorder failed (its error text): the recording in progress holds nothing to send.
    void recorderFailed(QString text);

public slots:
    void processBuffer(const QAudioBuffer &buffer);
    void errorSlot(QMediaRecorder::Error error);

private:
    void release();

    QAudioRecorder *recorder = nullptr;
    QAudioProbe *probe = nullptr;
    int channelCount = 0;
    double level = 0.0;
    QString recorderFileShortName;
    QString outputFolder;
};
