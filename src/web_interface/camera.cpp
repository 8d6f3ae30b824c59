/*
 * Turns a page's picture request into a dialog and back: getPicture notes who asked and shows the
 * picker, whose signal leads to imageSelectChangedSlot, which answers with the chosen path.
 */
#include "camera.h"

#include "imagepicker/desktop/imagepicker.h"

#include <QDebug>

Camera *Camera::instance()
{
    static Camera *plugin = new Camera;
    return plugin;
}

Camera::Camera()
    : CPlugin(QStringLiteral("com.cordova.Camera"))
    , m_picker(new ImagePicker(this))
{
    connect(m_picker, &ImagePicker::imageSelectChanged, this, &Camera::imageSelectChangedSlot);
}

void Camera::addDefaultResolution()
{
    // Once: the handshake of every page load calls init() again.
    if (!m_resolutions.isEmpty())
        return;
    // The two lists grow together, so an index means the same size in both. The getters come
    // through here too and so work before init().
    m_resolutions.append(QSize(1024, 768));
    m_resolutionObjects.append(new CameraResolution(1024, 768, this));
}

void Camera::init()
{
    addDefaultResolution();
}

QList<QSize> Camera::supportedResolutions()
{
    addDefaultResolution();
    return m_resolutions;
}

QList<QObject *> Camera::supportedResolutionObjects()
{
    addDefaultResolution();
    return m_resolutionObjects;
}

void Camera::getPicture(int scId, int, QVariantMap p_options)
{
    // A later request takes the answer over; the earlier one gets none.
    m_pendingId = scId;
    m_view = callingView();
    m_viewKnown = !m_view.isNull();
    // A missing or non-numeric sourceType counts as 0 and passes false; 1 or 2 passes true.
    const int sourceType = p_options.value(QStringLiteral("sourceType"), 0).toInt();
    m_picker->show(sourceType != 0, QString());
}

void Camera::imageSelectChangedSlot()
{
    const QString image = m_picker->getSelectImage();
    qDebug() << "callbackArguments image= " << image;
    if (m_pendingId < 0)
        return;
    const int id = m_pendingId;
    // Reset first: a further signal from the picker without a new getPicture finds -1 and answers
    // nobody.
    m_pendingId = -1;
    if (m_viewKnown && !m_view)
        return;
    // A cancel answers without arguments.
    callback(m_view, id, image, false);
}

QString Camera::newImageFile(int, int)
{
    qDebug() << "newImageFile";
    return QStringLiteral("https://www.example.invalid/logo.png");
}

QUrl Camera::newImageUrl(int scId, int ecId)
{
    const QString file = newImageFile(scId, ecId);
    return file.isEmpty() ? QUrl() : QUrl::fromLocalFile(file);
}
