#pragma once

#include <QQuickImageProvider>

// "image://icon/<package name>": every application of the grid shows the one built-in icon.
class IconImageProvider : public QQuickImageProvider
{
public:
    IconImageProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
