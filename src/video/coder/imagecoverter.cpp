#include "imagecoverter.h"

#include "libchatwire/boundedimageloader.h"

#include <QAbstractVideoBuffer>
#include <QDebug>
#include <QVector>
#include <QVideoFrame>

#include <array>

namespace {
using Table256 = std::array<qint32, 256>;
using Clamp1024 = std::array<quint32, 1024>;

// Video-range YUV to RGB in units of 1/32768: 1.164, 1.596, 0.391, 0.813 and 2.018, with half a
// unit folded into the luma table for rounding.
Table256 coefficients(qint32 factor, int offset, qint32 rounding)
{
    Table256 table {};
    for (int n = 0; n < 256; ++n)
        table[n] = factor * (n - offset) + rounding;
    return table;
}

// Entry c + 320 holds the channel value c, clamped to 0..255 and shifted into its place.
Clamp1024 clamped(int shift)
{
    Clamp1024 table {};
    for (int i = 0; i < 1024; ++i)
        table[i] = quint32(qBound(0, i - 320, 255)) << shift;
    return table;
}

const Table256 coefficientsY = coefficients(38142, 16, 16384);
const Table256 coefficientsRV = coefficients(52298, 128, 0);
const Table256 coefficientsGU = coefficients(-12812, 128, 0);
const Table256 coefficientsGV = coefficients(-26640, 128, 0);
const Table256 coefficientsBU = coefficients(66126, 128, 0);
const Clamp1024 _clampedR = clamped(16);
const Clamp1024 _clampedG = clamped(8);
const Clamp1024 _clampedB = clamped(0);

struct PlaneNeed
{
    int rowBytes;
    int rows;
};

// Whether the mapped frame holds every plane as read: each plane's rows of at least rowBytes, the
// last one cut to rowBytes unless wholeLines. A plane that starts inside the mapped bytes must end
// inside them. A plane that starts elsewhere can only be one that a buffer mapping its planes
// itself placed apart; the bytes it reports are then all of its planes, counted in whole lines.
// A plane the frame placed itself, right after the one before, belongs to the one mapped block
// whatever class of buffer mapped it: a planar buffer may map the whole frame as one block too.
bool planesFit(const QVideoFrame &frame, const QVector<PlaneNeed> &planes, bool wholeLines)
{
    if (frame.planeCount() < planes.size() || !frame.bits(0))
        return false;
    const bool mapsItsPlanes = dynamic_cast<QAbstractPlanarVideoBuffer *>(frame.buffer()) != nullptr;
    const qint64 mapped = frame.mappedBytes();
    qint64 apartTotal = 0;
    bool apart = false;
    qint64 following = 0;
    for (int i = 0; i < planes.size(); ++i) {
        const qint64 stride = frame.bytesPerLine(i);
        if (!frame.bits(i) || planes[i].rows <= 0 || stride < planes[i].rowBytes)
            return false;
        const qint64 extent = stride * (planes[i].rows - 1) + (wholeLines ? stride : planes[i].rowBytes);
        const qint64 start = frame.bits(i) - frame.bits(0);
        const bool inBlock = start >= 0 && start < mapped;
        if (inBlock || !mapsItsPlanes || start == following) {
            if (start < 0 || extent > mapped - start)
                return false;
        } else {
            apart = true;
        }
        apartTotal += stride * planes[i].rows;
        following = start + stride * planes[i].rows;
    }
    return !apart || apartTotal <= mapped;
}

// A read-only mapping of a semi-planar frame, unmapped when it goes; readable only when the luma
// plane and the interleaved chroma plane both lie where planesFit allows.
class SemiPlanarView
{
public:
    explicit SemiPlanarView(const QVideoFrame &source)
        : m_frame(source)
    {
        if (!m_frame.isValid() || !m_frame.map(QAbstractVideoBuffer::ReadOnly))
            return;
        m_mapped = true;
        const int w = m_frame.width();
        const int h = m_frame.height();
        if (w <= 0 || h <= 0 || m_frame.planeCount() < 2)
            return;
        luma = m_frame.bits(0);
        chroma = m_frame.bits(1);
        lumaStride = m_frame.bytesPerLine(0);
        chromaStride = m_frame.bytesPerLine(1);
        const qint64 chromaRow = 2 * qint64((w + 1) / 2);
        if (!luma || !chroma || lumaStride < w || chromaStride < chromaRow)
            return;
        const qint64 lumaEnd = qint64(lumaStride) * (h - 1) + w;
        const qint64 chromaStart = chroma - luma;
        // In one block the chroma plane follows the luma plane.
        const bool overlapping = chromaStart >= 0 && chromaStart < lumaEnd;
        m_valid = !overlapping && planesFit(m_frame, {{w, h}, {int(chromaRow), (h + 1) / 2}}, false);
    }
    ~SemiPlanarView()
    {
        if (m_mapped)
            m_frame.unmap();
    }
    SemiPlanarView(const SemiPlanarView &) = delete;
    SemiPlanarView &operator=(const SemiPlanarView &) = delete;

    // The picture to convert into, of the frame's size; null, and logged as who's failure, when
    // the frame cannot be read.
    QImage target(QImage::Format format, const char *who) const
    {
        if (!m_valid) {
            qCritical() << who << "frame map Error !!! " << m_frame.size() << "mapped:" << m_mapped;
            return QImage();
        }
        return QImage(m_frame.size(), format);
    }

    const uchar *luma = nullptr;
    const uchar *chroma = nullptr;
    int lumaStride = 0;
    int chromaStride = 0;

private:
    QVideoFrame m_frame;
    bool m_mapped = false;
    bool m_valid = false;
};

// Larger than any camera delivers; keeps the video library's own plane arithmetic in range.
constexpr int kMaxFrameSide = 16384;

// The planes a frame of this format and size is read from; empty for a format or size not read
// here. Packed formats are copied whole lines at a time, so their last line counts whole too.
QVector<PlaneNeed> planesOf(QVideoFrame::PixelFormat format, int w, int h, bool *wholeLines)
{
    *wholeLines = true;
    switch (format) {
    case QVideoFrame::Format_ARGB32:
    case QVideoFrame::Format_ARGB32_Premultiplied:
    case QVideoFrame::Format_RGB32:
    case QVideoFrame::Format_BGRA32:
    case QVideoFrame::Format_BGRA32_Premultiplied:
    case QVideoFrame::Format_ABGR32:
    case QVideoFrame::Format_BGR32:
    case QVideoFrame::Format_AYUV444:
    case QVideoFrame::Format_AYUV444_Premultiplied:
        return {{4 * w, h}};
    case QVideoFrame::Format_RGB24:
    case QVideoFrame::Format_BGR24:
    case QVideoFrame::Format_ARGB8565_Premultiplied:
    case QVideoFrame::Format_BGRA5658_Premultiplied:
        return {{3 * w, h}};
    case QVideoFrame::Format_RGB565:
    case QVideoFrame::Format_RGB555:
    case QVideoFrame::Format_BGR565:
    case QVideoFrame::Format_BGR555:
    case QVideoFrame::Format_Y16:
        return {{2 * w, h}};
    case QVideoFrame::Format_Y8:
        return {{w, h}};
    case QVideoFrame::Format_UYVY:
    case QVideoFrame::Format_YUYV:
        // Two pixels share four bytes.
        if (w % 2)
            return {};
        return {{2 * w, h}};
    case QVideoFrame::Format_YUV420P:
    case QVideoFrame::Format_YV12:
        // The converter reads two lines and two columns at a time.
        if (w % 2 || h % 2)
            return {};
        *wholeLines = false;
        return {{w, h}, {w / 2, h / 2}, {w / 2, h / 2}};
    default:
        return {};
    }
}

int truncatedChannel(double value)
{
    return qBound(0, int(value), 255);
}
} // namespace

QImage ImageCoverter::convertNv21ToRgb(const QVideoFrame &frame)
{
    if (frame.pixelFormat() != QVideoFrame::Format_NV21) {
        qWarning() << "Unsupported video format: " << frame.pixelFormat();
        return QImage();
    }
    const SemiPlanarView view(frame);
    QImage image = view.target(QImage::Format_ARGB32, "convertNv21ToRgb");
    const int w = image.width();
    const int h = image.height();

    for (int y = 0; y < h; y += 2) {
        const uchar *chromaRow = view.chroma + qint64(y / 2) * view.chromaStride;
        const int rows = qMin(2, h - y);
        for (int x = 0; x < w; x += 2) {
            const int v = chromaRow[x];
            const int u = chromaRow[x + 1];
            const int r = coefficientsRV[v] >> 15;
            const int g = (coefficientsGU[u] + coefficientsGV[v]) >> 15;
            const int b = coefficientsBU[u] >> 15;
            const int columns = qMin(2, w - x);
            for (int dy = 0; dy < rows; ++dy) {
                const uchar *lumaRow = view.luma + qint64(y + dy) * view.lumaStride;
                auto *out = reinterpret_cast<quint32 *>(image.scanLine(y + dy));
                for (int dx = 0; dx < columns; ++dx) {
                    const int luma = coefficientsY[lumaRow[x + dx]] >> 15;
                    out[x + dx] = 0xff000000u | _clampedR[luma + r + 320] | _clampedG[luma + g + 320]
                        | _clampedB[luma + b + 320];
                }
            }
        }
    }
    return image;
}

QImage ImageCoverter::convertNv12ToRgb(const QVideoFrame &frame)
{
    const SemiPlanarView view(frame);
    QImage image = view.target(QImage::Format_RGB32, "convertNv12ToRgb");
    const int w = image.width();
    const int h = image.height();

    const double redFromV = (1 - 0.299) / 0.615;
    const double blueFromU = 0.886 / 0.436;
    for (int y = 0; y < h; ++y) {
        const uchar *lumaRow = view.luma + qint64(y) * view.lumaStride;
        const uchar *chromaRow = view.chroma + qint64(y / 2) * view.chromaStride;
        auto *out = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double luma = lumaRow[x];
            const double u = chromaRow[2 * (x / 2)] - 128;
            const double v = chromaRow[2 * (x / 2) + 1] - 128;
            const int r = truncatedChannel(luma + v * redFromV);
            const int g = truncatedChannel(luma - u * 0.3946517043589703 - v * 0.5805986066674976);
            const int b = truncatedChannel(luma + u * blueFromU);
            out[x] = 0xff000000u | quint32(r) << 16 | quint32(g) << 8 | quint32(b);
        }
    }
    return image;
}

QImage ImageCoverter::convertFrame(const QVideoFrame &frame)
{
    const QVideoFrame::PixelFormat format = frame.pixelFormat();
    const int w = frame.width();
    const int h = frame.height();
    // Checked before the frame is mapped: mapping works out the planes from the height.
    if (!frame.isValid() || w <= 0 || h <= 0 || w > kMaxFrameSide || h > kMaxFrameSide) {
        qWarning() << "camera frame dropped: format" << format << "of size" << frame.size();
        return QImage();
    }
    if (format == QVideoFrame::Format_NV21)
        return convertNv21ToRgb(frame);
    if (format == QVideoFrame::Format_NV12)
        return convertNv12ToRgb(frame);

    QVideoFrame mapped(frame);
    if (format == QVideoFrame::Format_Jpeg) {
        if (!mapped.map(QAbstractVideoBuffer::ReadOnly)) {
            qWarning() << "camera frame dropped: a JPEG frame that cannot be mapped";
            return QImage();
        }
        const QByteArray bytes(reinterpret_cast<const char *>(mapped.bits()), qMax(0, mapped.mappedBytes()));
        mapped.unmap();
        return BoundedImageLoader::fromData(bytes, QStringLiteral("a camera frame"));
    }
    bool wholeLines = true;
    const QVector<PlaneNeed> planes = planesOf(format, w, h, &wholeLines);
    if (planes.isEmpty()) {
        qWarning() << "camera frame dropped: format" << format << "of size" << frame.size() << "is not read";
        return QImage();
    }
    if (!mapped.map(QAbstractVideoBuffer::ReadOnly)) {
        qWarning() << "camera frame dropped: format" << format << "cannot be mapped";
        return QImage();
    }
    const bool fits = planesFit(mapped, planes, wholeLines);
    const int mappedBytes = mapped.mappedBytes();
    const int stride = mapped.bytesPerLine(0);
    // The picture is made while the frame is still mapped as checked.
    const QImage image = fits ? mapped.image() : QImage();
    mapped.unmap();
    if (!fits)
        qWarning() << "camera frame dropped: format" << format << "of size" << frame.size() << "with" << stride
                   << "bytes per line does not fit its" << mappedBytes << "bytes";
    return image;
}
