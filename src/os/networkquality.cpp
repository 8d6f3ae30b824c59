#include "networkquality.h"

#include "networkqualityprivate.h"
#include "phoneqapplication.h"
#include "softphonemanager/softphonemanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QNetworkReply>
#include <QPointer>

NetworkQuality *NetworkQuality::m_instance = nullptr;

NetworkQuality::NetworkQuality(QObject *parent)
    : QObject(parent)
{
    m_instance = this;
    // The manager is made here, on the main thread, before the worker starts: made first from
    // "BackgroudThread", it would wait for the main thread in an event loop nested inside the
    // worker's probe, and a page destroyed meanwhile would delete the worker under that probe.
    if (SoftPhoneManager::instance()->directSIP() == 2)
        qDebug() << "sip direct model return.";
    worker = new NetworkQualityPrivate;
    // Connected before the prober reaches its thread, so that its first reports find them made.
    connect(worker, &NetworkQualityPrivate::connQualityTextChanged, this, &NetworkQuality::connQualityTextChanged,
            Qt::QueuedConnection);
    connect(worker, &NetworkQualityPrivate::connQualityChanged, this, &NetworkQuality::connQualityChanged,
            Qt::QueuedConnection);
    connect(worker, &NetworkQualityPrivate::bearerTypeNameChanged, this, &NetworkQuality::bearerTypeNameChanged,
            Qt::QueuedConnection);
    workerThread = PhoneQApplication::moveToBackgroudThread(worker);
    // The text is translated when read: a new language is announced to the application object.
    QCoreApplication::instance()->installEventFilter(this);
    QPointer<NetworkQualityPrivate> started(worker);
    PhoneQApplication::postToBackThread([started] {
        if (started)
            started->start();
    });
}

NetworkQuality::~NetworkQuality()
{
    if (m_instance == this)
        m_instance = nullptr;
    // Cut off here, before the hand-over: otherwise this object's end would still look at the prober
    // (its connections to us) while the background thread may already be deleting it.
    QObject::disconnect(worker, nullptr, this, nullptr);
    worker->deleteLater();
}

bool NetworkQuality::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange)
        emit connQualityTextChanged();
    return QObject::eventFilter(watched, event);
}

NetworkQuality *NetworkQuality::instance()
{
    if (!m_instance)
        new NetworkQuality(nullptr);
    return m_instance;
}

QString NetworkQuality::getConnQualityText() const
{
    return worker->getConnQualityText();
}

void NetworkQuality::setConnQualityText(const QString &text)
{
    worker->setConnQualityText(text);
}

int NetworkQuality::getConnQuality() const
{
    return worker->getConnQuality();
}

void NetworkQuality::setConnQuality(int quality)
{
    worker->setConnQuality(quality);
}

QString NetworkQuality::getBearerTypeName() const
{
    return worker->getBearerTypeName();
}

void NetworkQuality::setBearerTypeName(const QString &name)
{
    worker->setBearerTypeName(name);
}

void NetworkQuality::initRequest(QNetworkRequest &request)
{
    worker->initRequest(request);
}

void NetworkQuality::start()
{
    QMetaObject::invokeMethod(worker, &NetworkQualityPrivate::start, Qt::QueuedConnection);
}

void NetworkQuality::sedRequest()
{
    worker->sedRequest();
}

void NetworkQuality::updateConnQuality(QNetworkReply *reply)
{
    QMetaObject::invokeMethod(
        worker, [worker = worker, reply] { worker->updateConnQuality(reply); }, Qt::QueuedConnection);
}
