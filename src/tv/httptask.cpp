/*
 * Turns each addOneRequest signal into a separate HttpFileDownload and passes its progress on.
 */
#include "httptask.h"

#include "tv/httpfiledownload.h"

HttpTask::HttpTask(QObject *parent)
    : QObject(parent)
{
    connect(this, &HttpTask::addOneRequest, this, &HttpTask::addOneRequestSlot, Qt::QueuedConnection);
}

void HttpTask::addOneRequestSlot(QString url, QString remote_size, QString file_name, int message_id)
{
    auto *download = new HttpFileDownload(nullptr);
    // Connected before the download starts, so progress emitted during dealOneRequest is not lost.
    connect(download, &HttpFileDownload::updateMessageProgressSignal, this, &HttpTask::updateMessageProgressSignal);
    download->dealOneRequest(url, remote_size, file_name, message_id);
}
