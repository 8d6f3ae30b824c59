/*
 * Builds the one telephony adapter on first request and starts a worker thread for it. Later
 * requests read an atomic pointer without locking, while creation and shutdown take the same
 * mutex. Shutdown is hooked to the application's quit signal only if an application object exists
 * when the adapter is made.
 */
#include "softphonesdkfactory.h"

#include "korvanephoneimpl/korvanephonesdk.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QThread>

#include <atomic>

namespace {
QMutex s_factoryMutex;
std::atomic<AbstractSoftphoneSDK *> s_sdk {nullptr};
QThread *s_sdkThread = nullptr;
} // namespace

AbstractSoftphoneSDK *SoftPhoneSDKFactory::getSoftphoneSDKInstace()
{
    if (AbstractSoftphoneSDK *sdk = s_sdk.load())
        return sdk;
    QMutexLocker lock(&s_factoryMutex);
    if (AbstractSoftphoneSDK *sdk = s_sdk.load())
        return sdk;
    KorvanePhoneSDK *sdk = KorvanePhoneSDK::instace();
    s_sdkThread = new QThread;
    s_sdkThread->setObjectName(QStringLiteral("SoftphoneSDKThread"));
    sdk->moveToThread(s_sdkThread);
    sdk->connectSgngalsToThread(s_sdkThread);
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, &SoftPhoneSDKFactory::shutDown,
                         Qt::DirectConnection);
    s_sdkThread->start(QThread::InheritPriority);
    // Stored last, so a lock-free reader never gets an adapter that is not yet wired to its
    // started thread.
    s_sdk.store(sdk);
    return sdk;
}

AbstractSoftphoneSDK *SoftPhoneSDKFactory::existingSoftphoneSDKInstance()
{
    return s_sdk.load();
}

void SoftPhoneSDKFactory::shutDown()
{
    QMutexLocker lock(&s_factoryMutex);
    KorvanePhoneSDK *sdk = static_cast<KorvanePhoneSDK *>(s_sdk.load());
    if (!sdk || !s_sdkThread || !s_sdkThread->isRunning())
        return;
    qDebug() << "SoftPhoneSDKFactory: shutting down the SIP thread";
    // Must come before quit(): the call needs the worker's event loop, and it blocks until the
    // release has finished.
    QMetaObject::invokeMethod(
        sdk, [sdk] { sdk->releaseLibrary(); }, Qt::BlockingQueuedConnection);
    s_sdkThread->quit();
    s_sdkThread->wait();
}
