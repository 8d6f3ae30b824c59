// The QR scanner's path for one camera frame, at 1280 x 720 and 1920 x 1080, NV21 and NV12, with a
// profile code in the middle of the frame: the conversion to RGB beside QVideoFrame::image() of the
// same frame, and the whole path of the decoder task (rate limit, conversion, crop of a quarter of
// the width, decode) beside QZXing::decodeImage alone on the same crop with the same settings.
//
// Usage: bench_qrscan [runs per figure (default 9)]

#include "QrTestSupport.h"
#include "benchhome.h"

#include "QrcodeDel/qrdecodertask.h"
#include "video/coder/imagecoverter.h"

#include <QGuiApplication>
#include <QZXing.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    bench::installQuietLog();

    const QImage code = qrtest::codePicture(R"({"a": 7, "b": "app.example.invalid:8080"})", 6);
    QRDecoderTask task;
    qint64 now = 0;
    task.setClock([&now] { return now += 1000; });
    int found = 0;
    QObject::connect(
        &task, &QRDecoderTask::decodeSucess, &task, [&found] { ++found; }, Qt::DirectConnection);

    QZXing reference(QZXing::DecoderFormat_QR_CODE);
    reference.setSourceFilterType(QZXing::SourceFilter_ImageNormal);
    reference.setTryHarderBehaviour(QZXing::TryHarderBehaviour_ThoroughScanning | QZXing::TryHarderBehaviour_Rotate);

    std::printf("one camera frame, median of %d runs (ms)\n", runs);
    std::printf("%-10s %-5s %12s %12s %7s %14s %14s %7s\n", "frame", "fmt", "image()", "convert", "ratio",
                "decode alone", "task path", "ratio");
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        const QImage picture = qrtest::centred(code, size);
        for (const auto format : {QVideoFrame::Format_NV21, QVideoFrame::Format_NV12}) {
            const QVideoFrame frame = qrtest::semiPlanarFrame(format, picture);
            const auto convert = format == QVideoFrame::Format_NV21 ? ImageCoverter::convertNv21ToRgb
                                                                    : ImageCoverter::convertNv12ToRgb;
            qint64 sink = 0;
            const double qtImage = bench::medianMs(runs, [&] { sink += frame.image().width(); });
            const double converted = bench::medianMs(runs, [&] { sink += convert(frame).width(); });
            const QImage square = convert(frame).copy(QRDecoderTask::scanRect(size));
            const double alone = bench::medianMs(
                runs, [&] { sink += reference.decodeImage(square, square.width(), square.height(), false).size(); });
            const int before = found;
            const double path = bench::medianMs(runs, [&] { task.covertToImage(frame, 0, 0, 0, 0); });
            std::printf("%4dx%-5d %-5s %12.3f %12.3f %7.2f %14.3f %14.3f %7.2f%s\n", size.width(), size.height(),
                        format == QVideoFrame::Format_NV21 ? "NV21" : "NV12", qtImage, converted,
                        converted / std::max(qtImage, 1e-6), alone, path, path / std::max(alone, 1e-6),
                        found - before == runs && sink > 0 ? "" : "  (a frame was not decoded)");
        }
    }
    return 0;
}
