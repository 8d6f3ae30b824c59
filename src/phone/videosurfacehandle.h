#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QVideoFrame>

class QAbstractVideoSurface;

// The source of a QML VideoOutput: shows the frames of one of the call's sinks on the surface the
// VideoOutput hands over, and a placeholder picture until the first frame arrives.
class VideoSurfaceHandle : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QAbstractVideoSurface *videoSurface READ getVideoSurface WRITE setVideoSurface)
    Q_PROPERTY(WindowRole m_windowRole READ getWindowRole WRITE setWindowRole NOTIFY windowRoleChanged)
public:
    enum WindowRole {
        OUTGOING = 0, // the local preview
        INCOMING = 1, // the remote video
    };
    Q_ENUM(WindowRole)

    explicit VideoSurfaceHandle(QQuickItem *parent = nullptr);

    WindowRole getWindowRole() const { return windowRole; }
    void setWindowRole(WindowRole role);

signals:
    void windowRoleChanged();
    void startSignal(uint w, uint h, QVideoFrame::PixelFormat format);
    void fristFrame();

public slots:
    void timeout();
    QAbstractVideoSurface *getVideoSurface();
    void setVideoSurface(QAbstractVideoSurface *surface);
    void presentSlot(QVideoFrame frame);
    void startSlot(uint w, uint h, QVideoFrame::PixelFormat format);

protected:
    void componentComplete() override;
    void windowDeactivateEvent() override;

private:
    void restartSurface(const QSize &size, QVideoFrame::PixelFormat format);

    QPointer<QAbstractVideoSurface> videoSurface; // the VideoOutput owns it
    QImage placeholder;
    WindowRole windowRole = OUTGOING;
    QTimer placeholderTimer;
};
