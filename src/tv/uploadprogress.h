#pragma once

#include <QObject>
#include <QString>

// What the pages see of an object's uploads: whether one is under way and how far the last one
// got, and the reply text of each request.
class UploadProgress : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool uploading READ getUploading WRITE setUploading NOTIFY uploadingChanged)
    // The sent fraction of the last upload, from 0 to 1.
    Q_PROPERTY(double uploadPercent READ getUploadPercent WRITE setUploadPercent NOTIFY uploadPercentChanged)

public:
    explicit UploadProgress(QObject *parent = nullptr);

    bool getUploading() const { return m_uploading; }
    // Both setters notify on every call, whether the value changed or not.
    void setUploading(bool uploading);
    double getUploadPercent() const { return m_uploadPercent; }
    void setUploadPercent(double percent);

public slots:
    void uploadProgressSlot(qint64 bytesSent, qint64 bytesTotal);

signals:
    void uploadProgressSignal(qint64 bytesSent, qint64 bytesTotal);
    void uploadingChanged();
    void uploadPercentChanged();
    void requestFinished(QString redata);

private:
    bool m_uploading = false;
    double m_uploadPercent = 0;
};
