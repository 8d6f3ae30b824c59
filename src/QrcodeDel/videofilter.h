#pragma once

#include <QAbstractVideoFilter>

// A QR decoder inside the video pipeline: each runnable decodes the frames shown until its first
// result. The scanning page declares one but attaches it to no video output.
class VideoFilter : public QAbstractVideoFilter
{
    Q_OBJECT
public:
    explicit VideoFilter(QObject *parent = nullptr);

    QVideoFilterRunnable *createFilterRunnable() override;

signals:
    void finished(QObject *result);
    void decodesuccess(QString result);
};
