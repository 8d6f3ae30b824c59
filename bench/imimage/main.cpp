// The chat pictures' provider and the voice messages' level meter.
//
// Provider: a 4000 x 3000 JPEG and PNG at source width 300 (a chat bubble), beside a bare QImage
// load plus scaledToWidth of the same file; the ratio is the price of reading the declared size
// before decoding. Level meter: 4096-frame stereo buffers of 16-bit and float samples, beside a
// bare loop over the same samples that finds the largest magnitude.
//
// Usage: bench_imimage [runs per figure (default 9)]

#include "benchhome.h"
#include "message/messageimageprovider.h"
#include "message/messagemedia.h"

#include <QAudioBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A photograph-like picture: gradients and noise, so that the encoders do real work.
QImage photo()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor(30, 90, 160));
    gradient.setColorAt(1, QColor(220, 180, 60));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    // A fixed seed gives the same noise on every run, so the encoded files and their decoding cost
    // stay comparable between runs.
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // One random value from 0 to 15 is XORed into the low four bits of red, green and blue
        // alike: 5 becomes 0x050505. The top byte stays as it was.
        for (int x = 0; x < image.width(); ++x)
            line[x] ^= random.bounded(16) * 0x010101;
    }
    return image;
}

// Builds a 48 kHz buffer of 4096 frames from a generator. The index passed to at() counts
// interleaved samples, not frames: even ones land in the left channel, odd ones in the right.
// Sample must agree with type, since the format's sample size is taken from sizeof(Sample) and the
// bytes are copied as they are.
template<typename Sample> QAudioBuffer stereo(QAudioFormat::SampleType type, Sample (*at)(int))
{
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleSize(int(sizeof(Sample) * 8));
    format.setSampleType(type);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setCodec(QStringLiteral("audio/pcm"));
    std::vector<Sample> samples(4096 * 2);
    for (int i = 0; i < int(samples.size()); ++i)
        samples[size_t(i)] = at(i);
    QByteArray bytes(int(samples.size() * sizeof(Sample)), '\0');
    std::memcpy(bytes.data(), samples.data(), size_t(bytes.size()));
    return QAudioBuffer(bytes, format);
}

// The peak is in the sample's own units, not scaled to 1: the 16-bit buffer below gives 15000,
// from its first sample. Widening to double before fabs keeps the magnitude of -32768
// representable. Sample has to match the buffer's format, because constData only reinterprets the
// bytes.
template<typename Sample> double bareLoop(const QAudioBuffer &buffer)
{
    const auto *samples = buffer.constData<Sample>();
    double left = 0;
    double right = 0;
    for (int frame = 0; frame < buffer.frameCount(); ++frame) {
        left = std::max(left, std::fabs(double(samples[2 * frame])));
        right = std::max(right, std::fabs(double(samples[2 * frame + 1])));
    }
    return std::max(left, right);
}

} // namespace

int main(int argc, char *argv[])
{
    bench::BenchHome home(QStringLiteral("/tmp"), QStringLiteral("bench_imimage"));
    QGuiApplication app(argc, argv);
    // atoi yields 0 for text that is no number, which becomes one run, so the median has at least
    // one figure.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    bench::installQuietLog();

    const QImage picture = photo();
    const QString jpeg = home.path() + QStringLiteral("/photo.jpg");
    const QString png = home.path() + QStringLiteral("/photo.png");
    if (!picture.save(jpeg, "JPEG", 90) || !picture.save(png, "PNG")) {
        std::fprintf(stderr, "cannot write the pictures\n");
        return 1;
    }

    MessageImageProvider provider;
    std::printf("chat picture at source width 300, median of %d runs (ms)\n", runs);
    std::printf("%-6s %14s %14s %9s\n", "file", "bare load", "provider", "ratio");
    for (const QString &file : {jpeg, png}) {
        QSize bare;
        QSize served;
        // The reference decodes all 4000 x 3000 pixels and then scales to 240, the width expected
        // from the provider for a source width of 300; the height follows as 240 * 3000 / 4000 =
        // 180.
        const double reference = bench::medianMs(runs, [&] {
            bare = QImage(file).scaledToWidth(240, Qt::SmoothTransformation).size();
        });
        const double measured = bench::medianMs(runs, [&] {
            QSize size;
            served = provider.requestImage(file, &size, QSize(300, 0)).size();
        });
        // A ratio above 1 means the provider is slower. A wrong size only marks the row; the run
        // goes on.
        std::printf("%-6s %14.2f %14.2f %9.2f%s\n", file.endsWith(QLatin1String("jpg")) ? "JPEG" : "PNG",
                    reference, measured, measured / std::max(reference, 1e-6),
                    bare == served && served == QSize(240, 180) ? "" : " (sizes differ!)");
    }

    // The remainder runs from 0 to 29999, so the samples stay within -15000 to 14999 and fit 16
    // bits.
    const QAudioBuffer pcm16 = stereo<qint16>(QAudioFormat::SignedInt, [](int i) { return qint16((i * 37) % 30000 - 15000); });
    const QAudioBuffer float32 = stereo<float>(QAudioFormat::Float, [](int i) { return float(std::sin(i * 0.01)); });
    std::printf("\nlevel meter, 4096-frame stereo buffer, median of %d runs of 1000 buffers (ms per 1000)\n", runs);
    std::printf("%-8s %14s %14s %9s\n", "samples", "bare loop", "meter", "ratio");
    struct Case
    {
        // The buffer is held by reference, so it must outlive the loop over the cases.
        const char *name;
        const QAudioBuffer &buffer;
        double (*bare)(const QAudioBuffer &);
    };
    for (const Case &c : {Case {"int16", pcm16, bareLoop<qint16>}, Case {"float32", float32, bareLoop<float>}}) {
        // Summing the results and testing the sum in the printf below keeps the compiler from
        // dropping the measured loops.
        double sink = 0;
        // A thousand buffers per run make the milliseconds read as microseconds per buffer.
        const double reference = bench::medianMs(runs, [&] {
            for (int i = 0; i < 1000; ++i)
                sink += c.bare(c.buffer);
        });
        const double measured = bench::medianMs(runs, [&] {
            for (int i = 0; i < 1000; ++i)
                sink += MessageMedia::getBufferLevels(c.buffer).value(0);
        });
        std::printf("%-8s %14.3f %14.3f %9.2f%s\n", c.name, reference, measured, measured / std::max(reference, 1e-6),
                    sink < 0 ? "!" : "");
    }
    return 0;
}
