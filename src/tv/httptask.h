#pragma once

#include <QObject>
#include <QString>

// Accepts the downloads of received chat attachments; lives on the shared background thread, where
// every request starts at once as its own HttpFileDownload, in the order the requests were emitted.
class HttpTask : public QObject
{
    Q_OBJECT
public:
    explicit HttpTask(QObject *parent = nullptr);

signals:
    // May be emitted from any thread.
    void addOneRequest(QString url, QString remote_size, QString file_name, int message_id);
    void updateMessageProgressSignal(int message_id, int percent);

public slots:
    void addOneRequestSlot(QString url, QString remote_size, QString file_name, int message_id);
};
