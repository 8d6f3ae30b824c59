#pragma once

#include <QVideoFrame>

// A frame sink the SIP layer delivers decoded video to, on its own media thread.
class VirtualVideoRender
{
public:
    virtual void present(const QVideoFrame &frame) = 0;
    virtual void start(unsigned int w, unsigned int h, QVideoFrame::PixelFormat format) = 0;
    virtual void put_frame(unsigned char *data, unsigned int size, int, int, int, int) = 0;
    virtual bool isActive() = 0;
    virtual bool formatLater() = 0;
};

// The sinks of one video window.
struct VideoDisplay
{
    VirtualVideoRender *render = nullptr;
};
