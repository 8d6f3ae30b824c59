// Screen cuts on a 1920 x 1080 X server (Xvfb): a screenshot to file (grab, crop, JPEG save) beside
// the bare grab and the bare JPEG encode of the same crop; one drag repaint of the overlay beside
// one full-screen drawPixmap. Medians of the runs, measured in the same run.
//
// Usage: bench_screencut [runs per figure (default 30)]

#include "XvfbDisplay.h"
#include "benchhome.h"
#include "common/screengrab.h"
#include "imagepicker/cutScreen/screenshotpart.h"
#include "imagepicker/picturefile.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Times each call of f on its own and returns the middle of the sorted times. For an even count
// that is the upper of the two middle values: 30 runs give index 15, the 16th smallest. runs must
// be at least 1, since an empty list has no element to return.
template<typename F> double medianMs(int runs, F &&f)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Something worth encoding on the screen: a gradient with text, not a flat colour.
class Desktop : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor(30, 90, 160));
        gradient.setColorAt(1, QColor(220, 180, 60));
        painter.fillRect(rect(), gradient);
        painter.setPen(Qt::white);
        for (int y = 20; y < height(); y += 24)
            painter.drawText(10, y, QStringLiteral("The quick brown fox jumps over the lazy dog %1").arg(y));
    }
};

// Sends a drag step straight to the widget, so its handler has run when this returns. The left
// button goes in as held, not as the cause of the event, which is how Qt describes a move during a
// drag.
void move(QWidget *w, const QPoint &pos)
{
    QMouseEvent event(QEvent::MouseMove, pos, pos, pos, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

} // namespace

int main(int argc, char *argv[])
{
    // atoi gives 0 for text that is not a number; max lifts that to 1, so medianMs gets at least
    // one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    bench::BenchHome home(QDir::tempPath(), QStringLiteral("bench_screencut"));
    if (!home.isValid())
        return 1;
    XvfbDisplay display(QSize(1920, 1080));
    if (!display.start())
        return 1;
    // Both variables must be set before QApplication is built, because its constructor loads the
    // platform plugin and connects to the display.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", display.display().toLocal8Bit());
    QApplication app(argc, argv);
    bench::installQuietLog();

    Desktop desktop;
    desktop.setWindowFlags(Qt::FramelessWindowHint);
    desktop.setGeometry(0, 0, 1920, 1080);
    desktop.show();
    // The grabs below need the gradient on the screen, so wait until the window is exposed, then
    // let pending events such as its paint run.
    bench::serveUntil([&] { return desktop.isVisible() && desktop.windowHandle()->isExposed(); });
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    const QRect crop(480, 270, 960, 540);
    const QString folder = PictureFile::userFolder(QStringLiteral("smsFile/images/"));
    const QPixmap still = ScreenGrab::primaryScreen();
    // Cut once, outside the timing, so that the encode figure holds no cropping.
    const QPixmap part = PictureFile::part(still, crop);
    if (still.size() != QSize(1920, 1080) || folder.isEmpty()) {
        std::fprintf(stderr, "no grab of the screen\n");
        return 1;
    }

    const double grab = medianMs(runs, [] { ScreenGrab::primaryScreen(); });
    const double encode = medianMs(runs, [&] {
        // A new buffer in memory for each run: the encoder starts from empty and no disk time
        // enters this figure.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        part.save(&buffer, "JPG");
    });
    // Grab, crop, save and removal all fall inside the timed call. Removing the file each time
    // keeps the folder from filling up with one picture per run.
    const double toFile = medianMs(runs, [&] {
        const QString path = folder + PictureFile::newName();
        PictureFile::saveJpeg(PictureFile::part(ScreenGrab::primaryScreen(), crop), path);
        QFile::remove(path);
    });

    // The overlay while the user drags a new selection; each move repaints it.
    ScreenShotPart overlay;
    // windowHandle() is null until the native window exists, so it is tested before isExposed().
    bench::serveUntil([&] { return overlay.windowHandle() && overlay.windowHandle()->isExposed(); });
    {
        // The press fixes one corner at (100, 100). No release follows, so the moves below all
        // belong to one drag.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 100), QPointF(100, 100), QPointF(100, 100),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&overlay, &press);
    }
    int step = 0;
    const double drag = medianMs(runs, [&] {
        ++step;
        // The target shifts each run, so the selection differs from the one before: step 39 gives
        // (939, 639), step 40 gives (940, 600).
        move(&overlay, QPoint(900 + step % 50, 600 + step % 40));
        // repaint() paints before it returns; update() would leave the painting to the event loop,
        // outside the timed call.
        overlay.repaint();
    });
    QPixmap target(1920, 1080);
    const double drawPixmap = medianMs(runs, [&] {
        QPainter painter(&target);
        painter.drawPixmap(0, 0, still);
    });

    std::printf("screen cut at 1920 x 1080, crop %d x %d, median of %d runs\n", crop.width(), crop.height(), runs);
    std::printf("  screenshot to file (grab, crop, JPEG save) %8.2f ms\n", toFile);
    std::printf("  reference: bare grab                       %8.2f ms\n", grab);
    std::printf("  reference: bare JPEG encode of the crop    %8.2f ms\n", encode);
    // Near 1 means that cropping and file work add little: 22 ms against 8 + 12 ms gives 1.10.
    std::printf("  ratio to grab + encode                     %8.2f\n", toFile / (grab + encode));
    std::printf("  one drag repaint of the overlay            %8.2f ms\n", drag);
    std::printf("  reference: one full-screen drawPixmap      %8.2f ms\n", drawPixmap);
    std::printf("  ratio                                      %8.2f\n", drag / drawPixmap);
    return 0;
}
