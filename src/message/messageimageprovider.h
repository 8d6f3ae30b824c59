#pragma once

#include <QQuickImageProvider>

// "image://ImImage/<local path>": the chat pages' pictures, scaled to 0.8 of the width the page
// asks for. The pictures come from other users, so each goes through the bounded loader: a file
// that declares more pixels than a received picture may have is refused before it is decoded.
// Stateless, so the engine may call it from its loader threads at once.
//
// The engine hands over the id in its URL form: a lone "%" of the path comes as "%25", and an
// escape such as "%E5" is decoded. A page shows any local path by escaping its "%" signs as "%25"
// (received files keep escapes of their web address in their names).
class MessageImageProvider : public QQuickImageProvider
{
public:
    MessageImageProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
    // Never called by the engine (the provider serves images); the same rules on a pixmap, fitted
    // inside the requested size.
    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The file an id names: the id itself, or else the id with its "%" escapes undone.
    static QString pathOf(const QString &id);
};
