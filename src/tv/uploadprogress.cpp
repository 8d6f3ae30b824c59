#include "uploadprogress.h"

#include <QDebug>

UploadProgress::UploadProgress(QObject *parent)
    : QObject(parent)
{
}

void UploadProgress::setUploading(bool uploading)
{
    m_uploading = uploading;
    emit uploadingChanged();
}

void UploadProgress::setUploadPercent(double percent)
{
    m_uploadPercent = percent;
    emit uploadPercentChanged();
}

void UploadProgress::uploadProgressSlot(qint64 bytesSent, qint64 bytesTotal)
{
    emit uploadProgressSignal(bytesSent, bytesTotal);
    // A GET, or a body of unknown size, says nothing about the upload's progress.
    if (bytesTotal <= 0)
        return;
    const double fraction = double(bytesSent) / double(bytesTotal);
    qDebug() << "uploadProgressSlot:" << fraction;
    setUploadPercent(fraction);
}
