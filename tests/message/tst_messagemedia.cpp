// Voice messages: the level meter on synthetic buffers, the recorder's life cycle and names, and a
// real recording from a private sound server's silent source.

#include "PulseAudioServer.h"
#include "TestEnvironment.h"

#include "message/messagemedia.h"
#include "softphonemanager/filemanager.h"

#include <QAudioRecorder>
#include <QFileInfo>
#include <QPointer>
#include <QtTest>

#include <cstring>

namespace {
// Checks MessageMedia from both ends: hand-made sample buffers go straight into its level meter,
// and a real recording runs through its QAudioRecorder. The synthetic buffers pair raw sample
// bytes with a PCM format at 8000 Hz, whose other properties each row chooses. The sound server is
// started before the first test and shared by them all, while each test creates its own
// MessageMedia. The recording test follows a fixed order of record, stop, wait, read the names and
// init.
QAudioFormat pcm(int channels, int sampleSize, QAudioFormat::SampleType type,
                 QAudioFormat::Endian order = QAudioFormat::LittleEndian, const QString &codec = QStringLiteral("audio/pcm"))
{
    QAudioFormat format;
    format.setSampleRate(8000);
    format.setChannelCount(channels);
    format.setSampleSize(sampleSize);
    format.setSampleType(type);
    format.setByteOrder(order);
    format.setCodec(codec);
    return format;
}

// Sample only decides how the bytes are laid out; the format decides how they are read. The two
// may differ on purpose, as in the 24-bit row, which passes three single bytes for one sample.
template<typename Sample> QAudioBuffer buffer(const QAudioFormat &format, const QVector<Sample> &samples)
{
    QByteArray bytes(int(samples.size() * sizeof(Sample)), '\0');
    // The samples are copied in the byte order of the host, so the default LittleEndian format
    // describes them correctly on a little-endian machine.
    std::memcpy(bytes.data(), samples.constData(), size_t(bytes.size()));
    return QAudioBuffer(bytes, format);
}

QString audioFolder()
{
    QString folder;
    FileManager::getInstance()->getUserPath(folder, QStringLiteral("smsFile/audio/"));
    return folder;
}
} // namespace


class TestMessageMedia : public QObject
{
    Q_OBJECT

    PulseAudioServer m_sound;

private slots:
    // If the server does not start, QVERIFY returns at once and Qt Test skips the remaining tests.
    void initTestCase()
    {
        QVERIFY(m_sound.start());
        m_sound.useInThisProcess();
    }

    void levelMeter_data()
    {
        using F = QAudioFormat;
        QTest::addColumn<QAudioBuffer>("buffer");
        QTest::addColumn<double>("level"); // -1: left as it was
        // The level is the largest absolute sample over the full scale: -16384 gives 16384 /
        // 32767, about 0.50002, so the sign does not matter.
        QTest::newRow("16-bit signed") << buffer<qint16>(pcm(1, 16, F::SignedInt), {120, -16384, 3000, 0})
                                       << 16384 / 32767.0;
        // Unsigned samples are measured from the middle of their range, 127.5. The value 128 lies
        // 0.5 above it, so silence reads about 0.0039 and not zero.
        QTest::newRow("8-bit unsigned silence at mid-scale")
            << buffer<quint8>(pcm(1, 8, F::UnSignedInt), {128, 128, 128}) << 0.5 / 127.5;
        QTest::newRow("32-bit float") << buffer<float>(pcm(1, 32, F::Float), {0.1f, -0.5f, 0.25f}) << 0.5 / 1.00003;
        QTest::newRow("32-bit signed full scale")
            << buffer<qint32>(pcm(1, 32, F::SignedInt), {-2147483647, 5}) << 1.0;
        // Samples alternate between channels: the first holds 100 and 300, the second -20000 and
        // 5. The peaks are 300 and 20000, and the larger one sets the level.
        QTest::newRow("two channels: the louder")
            << buffer<qint16>(pcm(2, 16, F::SignedInt), {100, -20000, 300, 5}) << 20000 / 32767.0;
        QTest::newRow("big-endian") << buffer<qint16>(pcm(1, 16, F::SignedInt, F::BigEndian), {16384}) << -1.0;
        QTest::newRow("another codec")
            << buffer<qint16>(pcm(1, 16, F::SignedInt, F::LittleEndian, QStringLiteral("audio/x-alaw")), {16384})
            << -1.0;
        QTest::newRow("invalid format") << QAudioBuffer() << -1.0;
        // Qt calls a format without a sample type invalid.
        QTest::newRow("unknown sample type") << buffer<qint16>(pcm(1, 16, F::Unknown), {16384}) << -1.0;
        // Unlike the -1 rows, this format is accepted but has no peak calculation, so the level is
        // set to 0 and the change is signalled. The 24-bit row below behaves alike, although its
        // sample is at about half scale.
        QTest::newRow("16-bit float: no peak") << buffer<qint16>(pcm(1, 16, F::Float), {16384}) << 0.0;
        QTest::newRow("24-bit signed: no peak") << buffer<quint8>(pcm(1, 24, F::SignedInt), {0, 0, 64}) << 0.0;
    }

    void levelMeter()
    {
        QFETCH(QAudioBuffer, buffer);
        QFETCH(double, level);
        MessageMedia media;
        // Starting from 0.75 tells a level left alone from one set to 0. The spy is created
        // afterwards so that it does not count this change.
        media.setLevel(0.75);
        QSignalSpy changed(&media, &MessageMedia::levelChanged);
        media.processBuffer(buffer);
        if (level < 0) {
            QCOMPARE(media.getLevel(), 0.75);
            QCOMPARE(changed.count(), 0);
        } else {
            // qFuzzyCompare compares relative to the size of its values and fails against an exact
            // zero, so both sides are raised by 1.
            QVERIFY2(qFuzzyCompare(media.getLevel() + 1, level + 1), qPrintable(QString::number(media.getLevel())));
            QCOMPARE(changed.count(), 1);
        }
    }

    void initMakesAFreshRecorder()
    {
        MessageMedia media;
        QCOMPARE(media.getLevel(), 0.0);
        QVERIFY(media.getRecorder());
        QCOMPARE(media.getRecorder()->outputLocation(), QUrl::fromLocalFile(audioFolder()));
        QVERIFY(QFileInfo(audioFolder()).isDir());
        QVERIFY(audioFolder().endsWith(QLatin1String("/smsFile/audio/")));
        // Before anything is recorded the short name is empty, so the full path is just the
        // folder.
        QCOMPARE(media.getOutputLocationFile(), audioFolder());
        QCOMPARE(media.property("recorderFileShortName").toString(), QString());

        QSignalSpy changed(&media, &MessageMedia::recorderChanged);
        for (int round = 1; round <= 2; ++round) {
            QPointer<QAudioRecorder> before = media.getRecorder();
            media.setLevel(0.5);
            media.init();
            // The QPointer turns null when its object is destroyed, which shows that init has
            // deleted the old recorder by the time it returns, with no event loop needed.
            QVERIFY(!before);
            QVERIFY(media.getRecorder());
            QCOMPARE(changed.count(), round);
            QCOMPARE(media.getLevel(), 0.0);
        }
        // Setting the recorder already in use must not signal a change, so the count stays at the
        // 2 from the loop.
        media.setRecorder(media.getRecorder());
        QCOMPARE(changed.count(), 2);
    }

    // What the chat page does: record, stop, take the names, start over.
    void recordsFromTheSoundServer()
    {
        MessageMedia media;
        QAudioRecorder *recorder = media.getRecorder();
        QSignalSpy levels(&media, &MessageMedia::levelChanged);
        QVERIFY(QMetaObject::invokeMethod(recorder, "record")); // as the pages call it
        // The wait also ends on an error, so a failed start is reported by the next check instead
        // of running out the 20 seconds.
        QTRY_VERIFY2_WITH_TIMEOUT(recorder->duration() > 1000 || recorder->error() != QMediaRecorder::NoError,
                                  "no recording under way", 20000);
        QCOMPARE(recorder->error(), QMediaRecorder::NoError);
        recorder->stop();
        // Stopping takes effect later, so the file names are read only after the recorder is back
        // in its loaded state.
        QTRY_COMPARE_WITH_TIMEOUT(recorder->status(), QMediaRecorder::LoadedStatus, 20000);

        const QString shortName = media.property("recorderFileShortName").toString();
        QVERIFY2(!shortName.isEmpty(), qPrintable(recorder->actualLocation().toString()));
        const QString full = media.getOutputLocationFile();
        QCOMPARE(full, audioFolder() + shortName);
        // Each poll builds a new QFileInfo, because an existing one may keep the size it read
        // first.
        QTRY_VERIFY2(QFileInfo(full).size() > 0, qPrintable(full));
        QVERIFY(levels.count() > 0); // the probe saw the buffers
        // An exact zero fits signed or float samples; 8-bit unsigned silence would read 0.5 /
        // 127.5, as in the level table.
        QCOMPARE(media.getLevel(), 0.0); // the source is silent

        // Starting over replaces the recorder but must leave the finished recording on disk.
        media.init();
        QVERIFY(QFileInfo::exists(full));
    }
};

FD_TEST_MAIN(TestMessageMedia)
#include "tst_messagemedia.moc"
