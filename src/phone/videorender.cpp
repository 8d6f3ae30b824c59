/*
 * Passes frames and format changes on as signals and keeps the last announced size and format; raw
 * buffers given to put_frame are dropped.
 */
#include "videorender.h"

VideoRender::VideoRender(QObject *parent)
    : QObject(parent)
{
}

void VideoRender::present(const QVideoFrame &frame)
{
    emit presentSignal(frame);
}

void VideoRender::start(unsigned int w, unsigned int h, QVideoFrame::PixelFormat format)
{
    emit startSignal(w, h, format);
    m_width = w;
    m_height = h;
    m_format = format;
}

bool VideoRender::isActive()
{
    return true;
}

void VideoRender::put_frame(unsigned char *, unsigned int, int, int, int, int) { }

bool VideoRender::formatLater()
{
    // False until setFormatNow(false) is called, as formatNow starts out true.
    return !formatNow;
}
