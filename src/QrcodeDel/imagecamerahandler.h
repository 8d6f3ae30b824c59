#pragma once

#include <QCamera>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QVideoFrame>

class QCameraImageCapture;
class QVideoProbe;

// The scanning page's side of the QR scanner: binds the page's camera, hands each probed frame
// and each picked picture to the process's decoder task, keeps the last square the decoder looked
// at, and gives the page the decoded text (or "error") through decodeSucess. Lives on the main
// thread; the newest handler is the process's, which the scan image provider reads.
class ImageCameraHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *camera READ camera WRITE setCamera NOTIFY cameraChanged)
    Q_PROPERTY(QVideoFrame currentFrame READ currentFrame NOTIFY frameChanged)
    Q_PROPERTY(bool flashSupported READ flashSupported NOTIFY flashSupportedChanged)
    Q_PROPERTY(QString filename READ filename NOTIFY filenameChanged)
    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(int selectorImageRect READ getSelectorSquarWidth WRITE setSelectorSquarWidth)
    Q_PROPERTY(int viewerWidth READ viewerWidth WRITE setViewerWidth NOTIFY viewerWidthChanged)
    Q_PROPERTY(int viewerHeight READ viewerHeight WRITE setViewerHeight NOTIFY viewerHeightChanged)
public:
    explicit ImageCameraHandler(QObject *parent = nullptr);
    ~ImageCameraHandler() override;

    // The newest handler alive, on the main thread; null when none is.
    static ImageCameraHandler *getInstance();
    // A copy of the newest handler's scan image, from any thread; null when there is none.
    static QImage instanceScanImage();

    QObject *camera() const;
    QVideoFrame currentFrame() const { return m_currentFrame; }
    bool flashSupported() const { return m_flashSupported; }
    QString filename() const { return m_filename; }
    bool paused() const { return m_paused; }
    int getSelectorSquarWidth() const { return m_selectorSquarWidth; }
    void setSelectorSquarWidth(int width) { m_selectorSquarWidth = width; }
    int viewerWidth() const { return m_viewerWidth; }
    void setViewerWidth(int width);
    int viewerHeight() const { return m_viewerHeight; }
    void setViewerHeight(int height);

    // A copy of the last square the decoder reported, from any thread.
    QImage getScanImage() const;

    // Decodes the picture at path (a local path or a file URL) as a still image.
    Q_INVOKABLE void setImg(QString path);

signals:
    void cameraChanged();
    void frameChanged(QVideoFrame arg, int selectorSquarWidth, int v_h, int v_w, int orientation);
    void flashSupportedChanged();
    void filenameChanged();
    void pausedChanged();
    void viewerWidthChanged();
    void viewerHeightChanged();
    void imgChanged(QImage img);
    void imageReady();
    void decodeSucess(QString result);

public slots:
    void delcode(QString result);
    void setCamera(QObject *camera);
    void frameProbed(QVideoFrame frame);
    void savedImage(int id, QString filename);
    void capture();
    void setPaused(bool newPaused);
    void cameraStateChanged(QCamera::State state);
    void imageIncoming(QImage image);
    void cameraImageCaptured(int id, QImage preview);

private:
    QPointer<QCamera> m_camera;
    QVideoProbe *m_probe = nullptr;
    QVideoFrame m_currentFrame;
    bool m_flashSupported = false;
    // Nothing makes one: an empty still decode while the camera runs waits for further frames.
    QCameraImageCapture *m_imageCapture = nullptr;
    QString m_filename;
    bool m_paused = false;
    QImage m_scanImage; // under the process-wide handler lock
    bool m_cameraRetry = true;
    int m_selectorSquarWidth = 0;
    int m_viewerWidth = 0;
    int m_viewerHeight = 0;
};
