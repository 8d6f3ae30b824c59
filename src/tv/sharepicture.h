#pragma once

#include "tv/uploadprogress.h"

class QNetworkAccessManager;
class QNetworkReply;

// Sends a photo or a short text to the user's TV set-top box through the TV share service.
class SharePicture : public UploadProgress
{
    Q_OBJECT
public:
    explicit SharePicture(QObject *parent = nullptr);

    Q_INVOKABLE void sharePicturetoTv(QString canum, QString wexnum, QString filePath, QString filename);
    Q_INVOKABLE void sendSmstoTV(QString canum, QString wexnum, QString content);

signals:
    // The service could not be reached or answered with an HTTP error; reason says which.
    void requestFailed(QString reason);

public slots:
    void replyFinished(QNetworkReply *reply);

private:
    void watch(QNetworkReply *reply);

    QNetworkAccessManager *m_manager = nullptr;
};
