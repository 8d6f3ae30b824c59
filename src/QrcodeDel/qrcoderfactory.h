#pragma once

#include <QObject>

class QRDecoderTask;

// Puts the process's QR decoder task on its thread "QRDecoderDcode".
class QRCoderFactory : public QObject
{
    Q_OBJECT
public:
    explicit QRCoderFactory(QObject *parent = nullptr);

    // The task, moved onto its thread on the first call (made then, with the thread).
    static QRDecoderTask *getDecoder();
    // Quits and joins the thread; the program does so at aboutToQuit. The task stays: pool tasks
    // in flight still use its decoder. Frames queued afterwards are dropped.
    static void stopDecoderThread();
};
