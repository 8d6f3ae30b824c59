#pragma once

#include <QImage>

class QVideoFrame;

// Camera frames in the two semi-planar YUV layouts cameras deliver, turned into 32-bit RGB for
// the QR decoder. Each plane is read with the frame's own bytes per line, and a frame whose mapped
// bytes are fewer than its planes need, or that cannot be mapped at all, gives a null image.
class ImageCoverter
{
public:
    // Video-range equations, integer only and table-driven, two rows and two columns at a time;
    // the chroma pairs are V first. A frame of another format gives a null image.
    static QImage convertNv21ToRgb(const QVideoFrame &frame);
    // Full-range equations in double precision; the chroma pairs are U first. The callers check
    // the format; a frame of another layout gives a null image when its bytes do not fit.
    static QImage convertNv12ToRgb(const QVideoFrame &frame);

    // Any camera frame as a picture: the two layouts above, JPEG within the picture bounds, and
    // the other formats the video library converts, once the frame's size, bytes per line and
    // mapped length are known to hold what its format declares. A frame that does not fit, or of
    // a format not read here, is dropped with a logged warning: a null image.
    static QImage convertFrame(const QVideoFrame &frame);
};
