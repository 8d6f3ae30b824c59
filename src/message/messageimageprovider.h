#pragma once

#include <QQuickImageProvider>

// "image://ImImage/<local path>": the chat pages' pictures, scaled to 0.8 of the width the page
// asks for. The pictures come from other users, so each goes through the bounded loader: a file
// that declares more pixels than a received picture may have is refused before it is decoded.
// Stateless, so the engine may call it from its loader threads at once.
class MessageImageProvider : public QQuickImageProvider
{
public:
    MessageImageProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
    // Never called by the engine (the provider serves images); the same rules on a pixmap, fitted
    // inside the requested size.
    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;
};
