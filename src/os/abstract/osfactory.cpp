#include "osfactory.h"

#include "linuxos.h"
#include "softphonemanager/softphonemanager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QThread>

#include <atomic>
#include <mutex>

OSProduct *OSFactory::instanceOS = nullptr;
QThread *OSFactory::thread = nullptr;

namespace {
// A standard mutex, so that the thread checkers see the hand-over of the product.
std::mutex s_factoryMutex;
// Set once the product and its thread are complete; the fast path reads only this.
std::atomic<OSProduct *> s_ready {nullptr};
} // namespace

void OSFactory::adoptLocked(OSProduct *product)
{
    instanceOS = product;
    if (!thread) {
        thread = new QThread;
        thread->setObjectName(QStringLiteral("OSProductThread"));
        product->moveToThread(thread);
        product->initThread(thread);
        // The thread outlives every object that uses it; it only has to be gone before exit.
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QThread *worker = thread;
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [worker] {
                worker->quit();
                worker->wait();
            });
        }
    }
    s_ready.store(product, std::memory_order_release);
}

OSProduct *OSFactory::get_OS_Instance()
{
    if (OSProduct *ready = s_ready.load(std::memory_order_acquire))
        return ready;
    std::lock_guard<std::mutex> lock(s_factoryMutex);
    if (!instanceOS)
        adoptLocked(LinuxOS::createOS());
    return instanceOS;
}

bool OSFactory::installProduct(OSProduct *product)
{
    std::lock_guard<std::mutex> lock(s_factoryMutex);
    if (instanceOS || !product)
        return false;
    adoptLocked(product);
    return true;
}

QThread *OSFactory::productThread()
{
    std::lock_guard<std::mutex> lock(s_factoryMutex);
    return thread;
}

bool OSFactory::checkIfNeedGetContacts()
{
    const QVariant noContacts = SoftPhoneManager::s_value(QStringLiteral("no_contacts"));
    if (noContacts.isValid() && noContacts.toString() == QLatin1String("yes"))
        return false;
    const QVariant last = SoftPhoneManager::s_value(QStringLiteral("lastUpdateTime"));
    const QDateTime now = QDateTime::currentDateTime();
    if (last.isValid() && now < last.toDateTime().addDays(1))
        return false;
    SoftPhoneManager::s_setValue(QStringLiteral("lastUpdateTime"), now);
    return true;
}

void OSFactory::startUpdateLocalContact(bool force)
{
    OSProduct *product = get_OS_Instance();
    const bool due = checkIfNeedGetContacts();
    qDebug().noquote() << "检查是否需要更新通讯录:" << (due ? "Yes" : "No")
                       << ", Is reflash:" << (force ? "Yes" : "No");
    if (!due && !force)
        return;
    QThread *worker = productThread();
    // On the first start the thread's own start queues one read and the signal a second one.
    if (!worker->isRunning())
        worker->start(QThread::InheritPriority);
    worker->setPriority(QThread::HighestPriority);
    emit product->startGetContactsSignal();
}
