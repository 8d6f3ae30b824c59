#pragma once

#include <QQuickImageProvider>

// "image://ScanImageProvider/...": the square the QR decoder last looked at, of the newest scan
// handler; the boot picture while there is none.
class ScanImageProvider : public QQuickImageProvider
{
public:
    ScanImageProvider();

    // The id and sizes are ignored and no size is reported.
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
