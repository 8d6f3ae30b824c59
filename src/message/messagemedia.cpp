/*
 * Builds a recorder and an audio probe as a pair and turns the probed buffers into one loudness
 * value. The constructor runs init(), so a recorder exists from the start, and a further init()
 * discards the pair and builds another. Buffers pass from the probe through processBuffer to
 * getBufferLevels, and the loudest channel becomes the level. File names are worked out on request
 * from the recorder's locations, while the folder is remembered from the last init().
 */
#include "messagemedia.h"

#include "softphonemanager/filemanager.h"
#include "voicerecorder.h"

#include <QAudioDeviceInfo>
#include <QAudioProbe>
#include <QAudioRecorder>
#include <QDebug>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {
// The divisor getBufferLevels scales by. 0 stands for a combination without an entry here, such as
// 24-bit integers, and has to be tested before dividing.
double peakOf(const QAudioFormat &format)
{
    switch (format.sampleType()) {
    case QAudioFormat::UnSignedInt:
        switch (format.sampleSize()) {
        case 8:
            return 255;
        case 16:
            return 65535;
        case 32:
            return 4294967295.0;
        }
        return 0;
    case QAudioFormat::SignedInt:
        switch (format.sampleSize()) {
        case 8:
            return 127;
        case 16:
            return 32767;
        case 32:
            return 2147483647.0;
        }
        return 0;
    case QAudioFormat::Float:
        // Slightly above 1, so a full-scale float sample ends just under the top: 1.0 / 1.00003 is
        // about 0.99997.
        return format.sampleSize() == 32 ? 1.00003 : 0;
    case QAudioFormat::Unknown:
        break;
    }
    return 0;
}

// The largest magnitude of each channel.
template<typename Sample> void channelPeaks(const QAudioBuffer &buffer, QVector<double> &levels)
{
    // The size of levels gives the channel count, so the caller sizes it to the buffer's format
    // first. Samples are interleaved: in stereo, frame 2 starts at index 4.
    const int channels = levels.size();
    const auto *samples = buffer.constData<Sample>();
    const int frames = buffer.frameCount();
    for (int frame = 0; frame < frames; ++frame) {
        // Widening to double before fabs keeps the lowest integer sample valid: -32768 becomes
        // 32768, which later scales to slightly more than 1.0.
        for (int j = 0; j < channels; ++j)
            levels[j] = std::max(levels[j], std::fabs(double(samples[frame * channels + j])));
    }
}
// Plain PCM under the recording service's name for it: "audio/pcm", or "audio/x-raw" for the
// GStreamer service, which knows PCM only by that name and refuses to record under the other.
QString pcmCodecOf(const QAudioRecorder *recorder)
{
    const QStringList codecs = recorder->supportedAudioCodecs();
    if (!codecs.contains(QLatin1String("audio/pcm")) && codecs.contains(QLatin1String("audio/x-raw")))
        return QStringLiteral("audio/x-raw");
    // Also the answer when the service lists neither name.
    return QStringLiteral("audio/pcm");
}
} // namespace

MessageMedia::MessageMedia(QObject *parent)
    : QObject(parent)
{
    init();
}

MessageMedia::~MessageMedia()
{
    release();
}

// The probe goes before the recorder it listens to. The pointers are nulled because init() runs
// this too and the other methods test recorder for null; on the first init() both are null and the
// deletes do nothing.
void MessageMedia::release()
{
    delete probe;
    probe = nullptr;
    delete recorder;
    recorder = nullptr;
}

void MessageMedia::init()
{
    release();
    auto *made = new VoiceRecorder;
    connect(made, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error), this, &MessageMedia::errorSlot);
    probe = new QAudioProbe;
    connect(probe, &QAudioProbe::audioBufferProbed, this, &MessageMedia::processBuffer, Qt::QueuedConnection);
    probe->setSource(made);

    QAudioEncoderSettings audio;
    audio.setQuality(QMultimedia::VeryHighQuality);
    audio.setCodec(pcmCodecOf(made));
    // The container depends on the codec, so the codec has to be set in audio before this call.
    made->setEncodingSettings(audio, QVideoEncoderSettings(),
                              VoiceRecorder::containerFor(audio.codec(), made->supportedContainers()));
    qDebug() << "SupportedAudioCodecs: " << made->supportedAudioCodecs()
             << ", supportedContainers: " << made->supportedContainers();
    qDebug() << "Audio codec : " << made->audioSettings().codec()
             << ", container format :" << made->containerFormat();

    QString folder;
    if (!FileManager::getInstance()->getUserPath(folder, QStringLiteral("smsFile/audio/")))
        qWarning() << "the voice-message folder cannot be made:" << folder;
    made->setOutputLocation(QUrl::fromLocalFile(folder));
    // Kept separately because VoiceRecorder::record() changes the recorder's own location from the
    // folder to a file.
    outputFolder = folder;
    qDebug() << "StoreFile: " << folder;

    // Handed over last, so that listeners to recorderChanged find codec, container and folder
    // already set. release() nulled the member, so the equality test in setRecorder cannot swallow
    // the signal.
    setRecorder(made);
    level = 0.0;
}

QString MessageMedia::getRecorderFileShortName()
{
    if (recorder) {
        // The file written, once there is one; the pages read the name after stopping.
        const QUrl actual = recorder->actualLocation();
        const QString location = (actual.isEmpty() ? recorder->outputLocation() : actual).toString();
        const QStringList parts = location.split(QLatin1Char('/'), Qt::KeepEmptyParts);
        if (parts.size() > 1)
            recorderFileShortName = parts.last();
    }
    return recorderFileShortName;
}

QString MessageMedia::getOutputLocationFile()
{
    // Joined without a separator, so the folder text has to end in one.
    const QString file = outputFolder + getRecorderFileShortName();
    qDebug() << "OutputLocationFile: " << file;
    return file;
}

bool MessageMedia::inputAvailable() const
{
    const bool available = !QAudioDeviceInfo::defaultInputDevice().isNull();
    if (!available)
        qWarning() << "MessageMedia: no sound input";
    return available;
}

// The recorder stored here is the one release() deletes, so passing it in hands over ownership.
void MessageMedia::setRecorder(QAudioRecorder *value)
{
    if (recorder == value)
        return;
    recorder = value;
    emit recorderChanged();
}

// Signals for an unchanged value too, unlike setRecorder.
void MessageMedia::setLevel(double value)
{
    level = value;
    emit levelChanged();
}

QVector<double> MessageMedia::getBufferLevels(const QAudioBuffer &buffer)
{
    const QAudioFormat format = buffer.format();
    if (!format.isValid() || format.byteOrder() != QAudioFormat::LittleEndian
        || format.codec() != QLatin1String("audio/pcm"))
        return {};
    QVector<double> levels(format.channelCount(), 0.0);
    const double peak = peakOf(format);
    // Returning the zeros here avoids a division by zero below.
    if (peak == 0 || levels.isEmpty())
        return levels;

    const bool isSigned = format.sampleType() == QAudioFormat::SignedInt;
    switch (format.sampleSize()) {
    case 8:
        isSigned ? channelPeaks<qint8>(buffer, levels) : channelPeaks<quint8>(buffer, levels);
        break;
    case 16:
        isSigned ? channelPeaks<qint16>(buffer, levels) : channelPeaks<quint16>(buffer, levels);
        break;
    case 32:
        // Float and integer samples share this size, so the type decides; peakOf has already
        // turned away floats of other sizes.
        if (format.sampleType() == QAudioFormat::Float)
            channelPeaks<float>(buffer, levels);
        else
            isSigned ? channelPeaks<qint32>(buffer, levels) : channelPeaks<quint32>(buffer, levels);
        break;
    }
    for (double &channel : levels) {
        // Unsigned samples rest at mid-range, so the distance from the middle counts: in 8 bits,
        // 255 gives 127.5 / 127.5 = 1.0 and 128 gives about 0.004.
        if (format.sampleType() == QAudioFormat::UnSignedInt)
            channel = std::fabs(channel - peak / 2) / (peak / 2);
        else
            channel /= peak;
    }
    return levels;
}

void MessageMedia::processBuffer(const QAudioBuffer &buffer)
{
    const QVector<double> levels = getBufferLevels(buffer);
    channelCount = buffer.format().channelCount();
    // The previous level stays, and max_element is not dereferenced on an empty range.
    if (levels.isEmpty())
        return;
    setLevel(*std::max_element(levels.cbegin(), levels.cend()));
}

void MessageMedia::errorSlot(QMediaRecorder::Error)
{
    // init() connects this slot before it stores the recorder, so an error raised during set-up
    // finds null and is reported with an empty text.
    const QString text = recorder ? recorder->errorString() : QString();
    qDebug() << "errorSlot:" << text;
    emit recorderFailed(text);
}
