#pragma once

#include <QString>

class QPixmap;
class QRect;

// The picture files the media tools write into the user's folders: JPEG, under a fresh UUID name,
// written whole or not at all.
class PictureFile
{
public:
    // A new UUID, lower case and hyphenated without braces, followed by ".jpg".
    static QString newName();
    // The per-user folder `suffix` (created when missing), ending in a separator; empty when it
    // cannot be had.
    static QString userFolder(const QString &suffix);
    // The part `area` of `picture`: all of it for an empty area, only what lies inside for an
    // area past its edge, a null picture for one wholly outside it.
    static QPixmap part(const QPixmap &picture, const QRect &area);
    // Writes `picture` as JPEG at the encoder's default quality; a failure leaves no file behind.
    static bool saveJpeg(const QPixmap &picture, const QString &path);
};
