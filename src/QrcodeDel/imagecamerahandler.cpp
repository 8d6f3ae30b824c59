/*
 * Passes pictures to the shared decoder task and sorts its answers for the page. Camera frames
 * travel from the probe through frameProbed and frameChanged, still pictures through imgChanged.
 * The task's replies come back to imageIncoming, which stores the scanned square, and to delcode,
 * which judges the text. m_cameraRetry links the two directions: it records whether the camera or
 * a picked picture is being scanned, and so what an empty result means.
 */
#include "imagecamerahandler.h"

#include "libchatwire/boundedimageloader.h"
#include "qrcoderfactory.h"
#include "qrdecodertask.h"

#include <QCameraExposure>
#include <QCameraImageCapture>
#include <QCameraInfo>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>
#include <QVideoProbe>

namespace {
// Guards the process-wide handler and every handler's scan image: the QML engine may ask the image
// provider from its own thread while the main thread replaces or destroys the handler.
QMutex instanceMutex;
ImageCameraHandler *currentHandler = nullptr;

// The decoder's word for "no code found"; delcode compares the whole text, so both sides must use
// the same spelling.
const QString kEmpty = QStringLiteral("isempty");
} // namespace

ImageCameraHandler::ImageCameraHandler(QObject *parent)
    : QObject(parent)
    , m_probe(new QVideoProbe(this))
{
    {
        QMutexLocker lock(&instanceMutex);
        currentHandler = this;
    }
    // Must precede the first queued frameChanged, which has to copy the frame into an event and
    // needs the type registered for that.
    qRegisterMetaType<QVideoFrame>("QVideoFrame");
    QRDecoderTask *task = QRCoderFactory::getDecoder();
    // Queued, so that emitting returns at once and the work runs from the receiver's event loop;
    // the replies come back in the same way.
    connect(this, &ImageCameraHandler::frameChanged, task, &QRDecoderTask::frameIncoming, Qt::QueuedConnection);
    connect(this, &ImageCameraHandler::imgChanged, task, &QRDecoderTask::imageComing, Qt::QueuedConnection);
    connect(task, &QRDecoderTask::imageReady, this, &ImageCameraHandler::imageIncoming, Qt::QueuedConnection);
    connect(task, &QRDecoderTask::decodeSucess, this, &ImageCameraHandler::delcode, Qt::QueuedConnection);
}

ImageCameraHandler::~ImageCameraHandler()
{
    QMutexLocker lock(&instanceMutex);
    // An older handler may die after a newer one was made. If B replaced A, destroying A must
    // leave B in place.
    if (currentHandler == this)
        currentHandler = nullptr;
}

ImageCameraHandler *ImageCameraHandler::getInstance()
{
    QMutexLocker lock(&instanceMutex);
    return currentHandler;
}

QImage ImageCameraHandler::instanceScanImage()
{
    // The image is copied under the lock, as the handler may be destroyed as soon as it is
    // released. The copy is cheap because QImage shares its pixels.
    QMutexLocker lock(&instanceMutex);
    return currentHandler ? currentHandler->m_scanImage : QImage();
}

QImage ImageCameraHandler::getScanImage() const
{
    QMutexLocker lock(&instanceMutex);
    return m_scanImage;
}

QObject *ImageCameraHandler::camera() const
{
    return m_camera.data();
}

void ImageCameraHandler::setViewerWidth(int width)
{
    if (m_viewerWidth == width)
        return;
    m_viewerWidth = width;
    emit viewerWidthChanged();
}

void ImageCameraHandler::setViewerHeight(int height)
{
    if (m_viewerHeight == height)
        return;
    m_viewerHeight = height;
    emit viewerHeightChanged();
}

void ImageCameraHandler::setCamera(QObject *camera)
{
    // Set before the early return below, so the handler goes back to camera scanning even if no
    // camera can be bound.
    m_cameraRetry = true;
    qDebug() << "setCamera"
             << "设置探头";
    // A QML Camera is a wrapper; its mediaObject property holds the real QCamera. If that fails,
    // the camera bound earlier stays in use.
    QCamera *bound = camera ? qobject_cast<QCamera *>(camera->property("mediaObject").value<QObject *>()) : nullptr;
    if (!bound) {
        qWarning() << "Could not set Camera Video Probe: no camera in" << camera;
        return;
    }
    m_camera = bound;
    bound->setCaptureMode(QCamera::CaptureStillImage);
    // The page may set the same camera again; without UniqueConnection each frame would then be
    // handled twice.
    connect(m_probe, &QVideoProbe::videoFrameProbed, this, &ImageCameraHandler::frameProbed, Qt::UniqueConnection);
    if (!m_probe->setSource(bound))
        qWarning() << "Could not set Camera Video Probe";
    emit cameraChanged();

    const bool flash = bound->exposure() && bound->exposure()->isFlashModeSupported(QCameraExposure::FlashVideoLight);
    if (flash != m_flashSupported) {
        m_flashSupported = flash;
        qDebug() << "Flash supported: " << (flash ? "true" : "false");
        emit flashSupportedChanged();
    }
    connect(bound, &QCamera::stateChanged, this, &ImageCameraHandler::cameraStateChanged, Qt::UniqueConnection);
}

void ImageCameraHandler::frameProbed(QVideoFrame frame)
{
    m_currentFrame = frame;
    const int orientation = m_camera ? QCameraInfo(*m_camera).orientation() : 0;
    // Height goes before width, as the signal declares. Both are int, so a swap would compile
    // unnoticed.
    emit frameChanged(frame, m_selectorSquarWidth, m_viewerHeight, m_viewerWidth, orientation);
}

void ImageCameraHandler::savedImage(int id, QString filename)
{
    Q_UNUSED(id)
    m_filename = filename;
    m_paused = true;
    if (m_camera && m_paused)
        m_camera->stop();
    emit filenameChanged();
}

void ImageCameraHandler::capture() { }

void ImageCameraHandler::setPaused(bool newPaused)
{
    if (m_paused == newPaused)
        return;
    m_paused = newPaused;
    // Only leaving the paused state acts on the camera here; stopping it is done in savedImage.
    if (!m_paused && m_camera)
        m_camera->start();
    emit pausedChanged();
}

void ImageCameraHandler::cameraStateChanged(QCamera::State state)
{
    switch (state) {
    case QCamera::UnloadedState:
        qDebug() << "   QCamera::UnloadedState";
        break;
    case QCamera::LoadedState:
        qDebug() << "   QCamera::LoadedState";
        break;
    case QCamera::ActiveState:
        qDebug() << "  QCamera::ActiveState";
        break;
    }
}

void ImageCameraHandler::imageIncoming(QImage image)
{
    {
        QMutexLocker lock(&instanceMutex);
        m_scanImage = image;
    }
    // Emitted after the lock is released: a directly connected slot that calls getScanImage would
    // otherwise block forever on the non-recursive mutex.
    emit imageReady();
}

void ImageCameraHandler::cameraImageCaptured(int id, QImage preview)
{
    qDebug() << "cameraImageCaptured" << id;
    // A preview that arrives after the user has picked a picture is dropped, so that its result is
    // not taken for the picture's.
    if (m_cameraRetry)
        emit imgChanged(preview);
}

void ImageCameraHandler::setImg(QString path)
{
    // Cleared before the picture is sent, so that delcode reports an empty result as "error"
    // instead of waiting for more frames.
    m_cameraRetry = false;
    const QString local = path.startsWith(QLatin1String("file:")) ? QUrl(path).toLocalFile() : path;
    // A picked picture may have come from anywhere: it is decoded within the picture bounds.
    emit imgChanged(BoundedImageLoader::fromFile(local));
}

void ImageCameraHandler::delcode(QString result)
{
    qDebug() << "[ImageCameraHandler::delcode]" << result;
    if (result != kEmpty) {
        emit decodeSucess(result);
        return;
    }
    if (!m_cameraRetry) {
        emit decodeSucess(QStringLiteral("error"));
        return;
    }
    if (m_imageCapture) {
        m_imageCapture->capture();
        return;
    }
    // No still capture is made for the bound camera: the page keeps waiting for camera frames.
    qDebug() << "[ImageCameraHandler::delcode] still picture without a code; waiting for camera frames";
}
