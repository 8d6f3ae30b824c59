#pragma once

#include <QObject>

class AbstractSoftphoneSDK;
class VideoRender;

// The two frame sinks of a call (remote video and local preview), registered with the SIP adapter
// when made. The layer keeps delivering to a registered sink until another display takes its
// place, so the sinks go only after the adapter was handed none.
class VideoRenderInstance : public QObject
{
    Q_OBJECT
public:
    VideoRenderInstance();
    ~VideoRenderInstance() override;

    VideoRender *videoRenderIn() const { return m_videoRenderIn; }
    VideoRender *videoRenderOut() const { return m_videoRenderOut; }

private:
    VideoRender *m_videoRenderIn;
    VideoRender *m_videoRenderOut;
    AbstractSoftphoneSDK *m_sdk;
};
