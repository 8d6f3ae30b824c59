/*
 * Makes the QR decoder task and its thread on the first request and stops the thread at program
 * end; one mutex guards both pointers, so simultaneous first callers share one pair.
 */
#include "qrcoderfactory.h"

#include "common/workerthread.h"
#include "qrdecodertask.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex factoryMutex;
QRDecoderTask *decoderTask = nullptr;
WorkerThread *decoderThread = nullptr;
} // namespace

QRCoderFactory::QRCoderFactory(QObject *parent)
    : QObject(parent)
{
}

QRDecoderTask *QRCoderFactory::getDecoder()
{
    QMutexLocker lock(&factoryMutex);
    if (!decoderTask) {
        decoderTask = QRDecoderTask::getInstance();
        decoderThread = new WorkerThread(QStringLiteral("QRDecoderDcode"));
        decoderTask->moveToThread(decoderThread->thread());
        // Connected once, together with the thread; the direct connection makes the stop run
        // inside aboutToQuit itself.
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, &QRCoderFactory::stopDecoderThread,
                             Qt::DirectConnection);
        }
    }
    return decoderTask;
}

void QRCoderFactory::stopDecoderThread()
{
    QMutexLocker lock(&factoryMutex);
    if (decoderThread)
        decoderThread->stop();
}
