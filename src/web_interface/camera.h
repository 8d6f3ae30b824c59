#pragma once

#include "cplugin.h"

#include <QList>
#include <QPointer>
#include <QSize>
#include <QUrl>
#include <QVariantMap>

class ImagePicker;

// One picture size a page may ask for.
class CameraResolution : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int width READ width CONSTANT)
    Q_PROPERTY(int height READ height CONSTANT)
public:
    CameraResolution(int width, int height, QObject *parent = nullptr)
        : QObject(parent)
        , m_width(width)
        , m_height(height)
    {
    }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    int m_width;
    int m_height;
};

// "com.cordova.Camera": a page asks for a picture; the user picks one in the picture dialog (there
// is no camera here, whatever the page asks), and the page gets the path of the saved copy, or an
// answer without arguments when the user cancelled. Only the latest request is answered.
// Made at start-up once the bridge exists; never deleted. Main thread only.
class Camera : public CPlugin
{
    Q_OBJECT
public:
    static Camera *instance();

    void init() override;
    QList<QSize> supportedResolutions();
    QList<QObject *> supportedResolutionObjects();

    Q_INVOKABLE void getPicture(int scId, int ecId, QVariantMap p_options);
    Q_INVOKABLE QString newImageFile(int, int);
    Q_INVOKABLE QUrl newImageUrl(int, int);

public slots:
    void imageSelectChangedSlot();

private:
    Camera();
    void addDefaultResolution();

    QList<QSize> m_resolutions;
    QList<QObject *> m_resolutionObjects;
    ImagePicker *m_picker;
    int m_pendingId = -1;
    QPointer<QObject> m_view;
    bool m_viewKnown = false;
};
