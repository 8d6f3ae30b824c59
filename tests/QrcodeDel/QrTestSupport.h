#pragma once

// Header only, for the QR tests: codes drawn by the encoder and synthetic camera frames.

#include <QAbstractVideoBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QVideoFrame>

#include <qrencode.h>

#include <cstring>
#include <memory>
#include <vector>

namespace qrtest {

// text as a QR code (level M, 8-bit), module pixels a module, four light modules around it.
inline QImage codePicture(const QByteArray &text, int module = 4)
{
    QRcode *code = QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return QImage();
    const int side = (code->width + 8) * module;
    QImage picture(side, side, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (code->data[y * code->width + x] & 1)
                painter.fillRect((x + 4) * module, (y + 4) * module, module, module, Qt::black);
        }
    }
    QRcode_free(code);
    return picture;
}

// picture unscaled in the middle of a white frame image of size.
inline QImage centred(const QImage &picture, const QSize &size)
{
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage((size.width() - picture.width()) / 2, (size.height() - picture.height()) / 2, picture);
    return canvas;
}

// A semi-planar frame (NV12: U first, NV21: V first) of the grey levels of picture as luma and
// the given chroma everywhere, each row padded to bytesPerLine (at least the width).
inline QVideoFrame semiPlanarFrame(QVideoFrame::PixelFormat format, const QImage &picture, int u = 128, int v = 128,
                                   int bytesPerLine = 0)
{
    const int w = picture.width();
    const int h = picture.height();
    const int stride = qMax(bytesPerLine, w);
    QVideoFrame frame(stride * h * 3 / 2, picture.size(), stride, format);
    if (!frame.map(QAbstractVideoBuffer::WriteOnly))
        return QVideoFrame();
    uchar *bits = frame.bits();
    std::memset(bits, 0xAB, size_t(frame.mappedBytes())); // padding that must never be read as pixels
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            bits[y * stride + x] = uchar(qGray(picture.pixel(x, y)));
    }
    uchar *chroma = bits + stride * h;
    const bool uFirst = format == QVideoFrame::Format_NV12;
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w; x += 2) {
            chroma[y * stride + x] = uchar(uFirst ? u : v);
            chroma[y * stride + x + 1] = uchar(uFirst ? v : u);
        }
    }
    frame.unmap();
    return frame;
}

// One luma level everywhere.
inline QVideoFrame flatFrame(QVideoFrame::PixelFormat format, const QSize &size, int y, int u, int v,
                             int bytesPerLine = 0)
{
    QImage grey(size, QImage::Format_Grayscale8);
    grey.fill(qRgb(y, y, y));
    return semiPlanarFrame(format, grey, u, v, bytesPerLine);
}

// A camera buffer that cannot be mapped, or that maps fewer bytes than its frame needs.
class BrokenBuffer : public QAbstractVideoBuffer
{
public:
    explicit BrokenBuffer(int mappedBytes, int bytesPerLine = 64)
        : QAbstractVideoBuffer(NoHandle)
        , m_bytes(mappedBytes, '\0')
        , m_bytesPerLine(bytesPerLine)
    {
    }
    BrokenBuffer(const QByteArray &bytes, int bytesPerLine)
        : QAbstractVideoBuffer(NoHandle)
        , m_bytes(bytes)
        , m_bytesPerLine(bytesPerLine)
    {
    }
    MapMode mapMode() const override { return m_mode; }
    uchar *map(MapMode mode, int *numBytes, int *bytesPerLine) override
    {
        if (m_bytes.isEmpty())
            return nullptr;
        m_mode = mode;
        *numBytes = m_bytes.size();
        *bytesPerLine = m_bytesPerLine;
        return reinterpret_cast<uchar *>(m_bytes.data());
    }
    void unmap() override { m_mode = NotMapped; }

private:
    QByteArray m_bytes;
    int m_bytesPerLine;
    MapMode m_mode = NotMapped;
};

inline QVideoFrame brokenFrame(QVideoFrame::PixelFormat format, int mappedBytes, const QSize &size = QSize(64, 64),
                               int bytesPerLine = 64)
{
    return QVideoFrame(new BrokenBuffer(mappedBytes, bytesPerLine), size, format);
}

// A buffer of Qt's planar class, as camera back-ends map theirs: either the whole frame as one
// block (one plane; the frame places the others after it) or each plane in an allocation of its
// own, reporting their total. Every block is exactly as long as it says, so the sanitizer sees
// any read past one.
class PlanarBuffer : public QAbstractPlanarVideoBuffer
{
public:
    PlanarBuffer(int mappedBytes, int bytesPerLine)
        : QAbstractPlanarVideoBuffer(NoHandle)
    {
        addBlock(mappedBytes, bytesPerLine);
    }
    PlanarBuffer(const std::vector<int> &planeBytes, const std::vector<int> &bytesPerLine)
        : QAbstractPlanarVideoBuffer(NoHandle)
    {
        for (size_t i = 0; i < planeBytes.size() && i < 4; ++i)
            addBlock(planeBytes[i], bytesPerLine[i]);
    }
    MapMode mapMode() const override { return m_mode; }
    int map(MapMode mode, int *numBytes, int bytesPerLine[4], uchar *data[4]) override
    {
        m_mode = mode;
        *numBytes = m_total;
        for (size_t i = 0; i < m_blocks.size(); ++i) {
            data[i] = m_blocks[i].get();
            bytesPerLine[i] = m_bytesPerLine[i];
        }
        return int(m_blocks.size());
    }
    void unmap() override { m_mode = NotMapped; }

private:
    void addBlock(int bytes, int bytesPerLine)
    {
        m_blocks.emplace_back(new uchar[size_t(bytes)]());
        m_bytesPerLine.push_back(bytesPerLine);
        m_total += bytes;
    }

    std::vector<std::unique_ptr<uchar[]>> m_blocks;
    std::vector<int> m_bytesPerLine;
    int m_total = 0;
    MapMode m_mode = NotMapped;
};

// A frame of a planar-class buffer that maps it as one block of mappedBytes.
inline QVideoFrame planarBlockFrame(QVideoFrame::PixelFormat format, int mappedBytes, const QSize &size,
                                    int bytesPerLine)
{
    return QVideoFrame(new PlanarBuffer(mappedBytes, bytesPerLine), size, format);
}

// A frame of a planar-class buffer that maps each plane of format apart, lines of bytesPerLine
// (halved for the chroma planes of the three-plane formats). mappedBytes go to the planes in
// order, each taking what its lines need while any are left.
inline QVideoFrame planarApartFrame(QVideoFrame::PixelFormat format, int mappedBytes, const QSize &size,
                                    int bytesPerLine)
{
    const int h = size.height();
    const int half = qMax(1, bytesPerLine / 2);
    std::vector<int> strides {bytesPerLine};
    std::vector<int> rows {h};
    if (format == QVideoFrame::Format_NV12 || format == QVideoFrame::Format_NV21) {
        strides.push_back(bytesPerLine);
        rows.push_back((h + 1) / 2);
    } else if (format == QVideoFrame::Format_YUV420P || format == QVideoFrame::Format_YV12) {
        strides.insert(strides.end(), {half, half});
        rows.insert(rows.end(), {h / 2, h / 2});
    }
    std::vector<int> bytes;
    int left = mappedBytes;
    for (size_t i = 0; i < strides.size(); ++i) {
        bytes.push_back(qBound(0, qMax(0, strides[i]) * rows[i], left));
        left -= bytes.back();
    }
    return QVideoFrame(new PlanarBuffer(bytes, strides), size, format);
}

} // namespace qrtest
