/*
 * Shows one direction of a call's video on a surface, with a placeholder image until the first
 * frame arrives. A timer repeats the placeholder; setWindowRole then connects the item to the
 * incoming or outgoing sink, whose signals arrive queued at startSlot and presentSlot. Surface and
 * role may be set in either order, because the slots check for a missing surface. Both the
 * placeholder and the call's frames go through the same surface, which is restarted whenever the
 * format has to change.
 */
#include "videosurfacehandle.h"

#include "common/postedconnection.h"
#include "phone/phonecall.h"
#include "phone/videorender.h"
#include "phone/videorenderinstance.h"

#include <QAbstractVideoSurface>
#include <QDebug>
#include <QVideoSurfaceFormat>

namespace {
const int kPlaceholderMs = 1000;
}

VideoSurfaceHandle::VideoSurfaceHandle(QQuickItem *parent)
    : QQuickItem(parent)
    , placeholder(QStringLiteral(":/pc/images/PC/logo1.png"))
{
    // Queued connections copy their arguments through the meta-type system, so the frame type must
    // be registered before any sink is connected.
    qRegisterMetaType<QVideoFrame>("QVideoFrame");
    // The frame format must be one a video frame can carry.
    placeholder = placeholder.convertToFormat(QImage::Format_ARGB32);
    connect(this, &VideoSurfaceHandle::fristFrame, this, &VideoSurfaceHandle::timeout, Qt::QueuedConnection);
    connect(&placeholderTimer, &QTimer::timeout, this, &VideoSurfaceHandle::timeout, Qt::QueuedConnection);
    connect(this, &VideoSurfaceHandle::startSignal, this, &VideoSurfaceHandle::startSlot, Qt::QueuedConnection);
    placeholderTimer.setInterval(kPlaceholderMs);
    placeholderTimer.start();
}

void VideoSurfaceHandle::componentComplete() { }

void VideoSurfaceHandle::windowDeactivateEvent()
{
    qDebug() << "windowDeactivateEvent..... ";
}

QAbstractVideoSurface *VideoSurfaceHandle::getVideoSurface()
{
    return videoSurface;
}

void VideoSurfaceHandle::restartSurface(const QSize &size, QVideoFrame::PixelFormat format)
{
    // An active surface is stopped first, so that the new size and pixel format begin with a fresh
    // start.
    if (videoSurface->isActive())
        videoSurface->stop();
    videoSurface->start(QVideoSurfaceFormat(size, format));
}

void VideoSurfaceHandle::setVideoSurface(QAbstractVideoSurface *surface)
{
    videoSurface = surface;
    if (videoSurface)
        restartSurface(placeholder.size(), QVideoFrame::pixelFormatFromImageFormat(placeholder.format()));
    // Queued to timeout(), so the placeholder appears without waiting up to a second for the
    // timer; with a null surface timeout() does nothing.
    emit fristFrame();
}

void VideoSurfaceHandle::timeout()
{
    if (videoSurface && !placeholder.isNull())
        videoSurface->present(QVideoFrame(placeholder));
}

void VideoSurfaceHandle::setWindowRole(WindowRole role)
{
    PhoneCall *controller = PhoneCall::instance();
    // While video is forwarded to the web no sink is connected, so the item stays on its
    // placeholder and keeps its former role.
    if (controller && controller->getVideoForwardToWeb()) {
        qDebug() << ".....Video forward to web!!!....";
        return;
    }
    windowRole = role;
    if (!controller) {
        // A page without its call controller yet has no call whose video it could show.
        qWarning() << "setWindowRole: no call controller, the surface shows no call video";
        return;
    }
    // This call may itself create the sinks and register them with the adapter. The connections
    // below end when those sinks are deleted, so a later pair reaches this item only after the
    // role is set again.
    VideoRenderInstance *renders = controller->getVideoRender();
    VideoRender *sink = role == OUTGOING ? renders->videoRenderOut() : renders->videoRenderIn();
    connect(sink, &VideoRender::presentSignal, this, &VideoSurfaceHandle::presentSlot, Qt::QueuedConnection);
    // Posted, the frame format being copied by the media thread: see connectPosted.
    connectPosted(sink, &VideoRender::startSignal, this, &VideoSurfaceHandle::startSlot, Qt::QueuedConnection);
}

void VideoSurfaceHandle::startSlot(uint w, uint h, QVideoFrame::PixelFormat format)
{
    if (videoSurface)
        restartSurface(QSize(int(w), int(h)), format);
}

void VideoSurfaceHandle::presentSlot(QVideoFrame frame)
{
    // The first real frame ends the placeholder for good.
    if (placeholderTimer.isActive())
        placeholderTimer.stop();
    // The timer has already stopped here, so a surface set later gets a single placeholder from
    // setVideoSurface and then the next frame.
    if (!videoSurface) {
        qWarning() << "presentSlot videoSurface not setted";
        return;
    }
    const QVideoSurfaceFormat current = videoSurface->surfaceFormat();
    // The frame itself decides the format, whatever startSlot announced: a 480x640 frame on a
    // surface started at 640x480 restarts it before being presented.
    if (frame.size() != current.frameSize() || frame.pixelFormat() != current.pixelFormat()) {
        qDebug() << "presentSlot video size changed";
        restartSurface(frame.size(), frame.pixelFormat());
    }
    videoSurface->present(frame);
    qDebug() << "presentSlot videoSurface ok";
}
