#pragma once

#include <QObject>

class AbstractSoftphoneSDK;
class VideoRender;

// The two frame sinks of a call (remote video and local preview), registered with the SIP adapter
// when made. The sinks are never deleted: the layer keeps delivering to a registered sink until
// another one takes its place.
class VideoRenderInstance : public QObject
{
    Q_OBJECT
public:
    VideoRenderInstance();

    VideoRender *videoRenderIn() const { return m_videoRenderIn; }
    VideoRender *videoRenderOut() const { return m_videoRenderOut; }

private:
    VideoRender *m_videoRenderIn;
    VideoRender *m_videoRenderOut;
    AbstractSoftphoneSDK *m_sdk;
};
