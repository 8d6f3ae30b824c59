/*
 * Computes the scale that turns the pages' design units into screen units and passes device
 * queries on to the platform product. The constructor registers the object as the shared instance,
 * relays the product's key events and takes the scale from the primary screen; ratio() then
 * multiplies by that stored value. The iPhone and iPad answers come from the hardware type string,
 * read again at each call.
 */
#include "devicemanager.h"

#include "os/abstract/osfactory.h"
#include "os/abstract/osproduct.h"

#include <QDebug>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>

DeviceManager *DeviceManager::m_instance = nullptr;

namespace {
// The phone models with the tall notch the pages leave room for.
const QStringList kNotchedPhones {QStringLiteral("iPhone X"),      QStringLiteral("iPhone XR"),
                                  QStringLiteral("iPhone XS"),     QStringLiteral("iPhone XS Max"),
                                  QStringLiteral("iPhone12,1"),    QStringLiteral("iPhone12,5")};

bool inPortrait(const QScreen *screen)
{
    const Qt::ScreenOrientation orientation = screen->primaryOrientation();
    return orientation == Qt::PortraitOrientation || orientation == Qt::InvertedPortraitOrientation;
}
} // namespace

DeviceManager::DeviceManager(QObject *parent)
    : QObject(parent)
{
    m_instance = this;
    // Signal to signal and queued: the relay runs later from this object's event loop, not inside
    // the product's emitting call, whichever thread that is on.
    connect(OSFactory::get_OS_Instance(), &OSProduct::keyEvent, this, &DeviceManager::keyEvent, Qt::QueuedConnection);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QList<QScreen *> screens = QGuiApplication::screens();
        qDebug() << "desktop:" << screen->size() << "pixels," << screen->physicalSize() << "mm, logical dpi"
                 << screen->logicalDotsPerInch() << ", physical dpi" << screen->physicalDotsPerInch()
                 << ", device pixel ratio" << screen->devicePixelRatio() << ", portrait"
                 << inPortrait(screens.first());
    }
    getRatio();
}

DeviceManager::~DeviceManager()
{
    // A newer manager may have registered itself since; its pointer must survive the end of this
    // one.
    if (m_instance == this)
        m_instance = nullptr;
}

DeviceManager *DeviceManager::getInstance()
{
    // The result of new can be dropped because the constructor stores the object in m_instance.
    if (!m_instance)
        new DeviceManager(nullptr);
    return m_instance;
}

double DeviceManager::layoutRatio(int longerSide, int shorterSide, double logicalDpi, bool portrait,
                                  qreal devicePixelRatio)
{
    // Taking the smaller quotient makes the design fit both ways. In landscape, 1920 x 1080 gives
    // min(1.08, 1) = 1 and a scale of 6; in portrait, 888 x 540 at pixel ratio 2 gives 0.5 * 10 /
    // 2 = 2.5. A pixel ratio of 2.75 is cut to 2.
    const double r = std::min(longerSide / 1776.0, shorterSide / 1080.0);
    if (logicalDpi > 0)
        qDebug() << " m_ratio1:" << r << " m_ratioFont:"
                 << std::min(longerSide * 160 / (logicalDpi * 1776), shorterSide * 160 / (logicalDpi * 1080));
    // A ratio below 1 (never seen on a real screen) would divide by zero as a whole number.
    const int wholeRatio = std::max(1, int(devicePixelRatio));
    qDebug() << "devicePixelRatio:" << wholeRatio;
    return portrait ? r * 10 / wholeRatio : r * 6;
}

void DeviceManager::getRatio()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        qWarning() << "no screen: the layout keeps the design screen's scale";
        return;
    }
    // Sorting the sides makes the size independent of rotation, so orientation is passed
    // separately. The early return above leaves m_ratio at its initial 6.
    const QSize size = screen->geometry().size();
    m_ratio = layoutRatio(std::max(size.width(), size.height()), std::min(size.width(), size.height()),
                          screen->logicalDotsPerInch(), inPortrait(QGuiApplication::screens().first()),
                          screen->devicePixelRatio());
}

QString DeviceManager::getManufact()
{
    return OSFactory::get_OS_Instance()->getGetManufacturer();
}

QJsonObject DeviceManager::getCurrentWifi()
{
    return OSFactory::get_OS_Instance()->getCurrentWifi();
}

double DeviceManager::getDPI() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 0;
}

int DeviceManager::getStatusBarHeight()
{
    return OSFactory::get_OS_Instance()->getStatusBarHeight();
}

void DeviceManager::setAndroidNativeLightStatusBar(bool dark)
{
    OSFactory::get_OS_Instance()->setAndroidNativeLightStatusBar(dark);
}

bool DeviceManager::getIsIPhoneX()
{
    const QString type = OSFactory::get_OS_Instance()->getGetHardwareType();
    // Whole strings are compared, so a longer name that merely begins with a listed one does not
    // match.
    if (kNotchedPhones.contains(type))
        isIPhoneX = true;
    qDebug() << "The phone is " << type << isIPhoneX;
    return isIPhoneX;
}

bool DeviceManager::getIsIPad()
{
    // A prefix is enough here, so that "iPad7,5" counts as well as "iPad".
    if (OSFactory::get_OS_Instance()->getGetHardwareType().startsWith(QLatin1String("iPad")))
        isIPad = true;
    return isIPad;
}

void DeviceManager::setWindowHandle(QQuickWindow *window)
{
    windowHandle = window;
    if (window && window->screen())
        connect(window->screen(), &QScreen::geometryChanged, this, &DeviceManager::windowYChanged);
}

QQuickWindow *DeviceManager::getWindowHandle() const
{
    // Null once the window has been destroyed, because windowHandle is a QPointer.
    return windowHandle;
}

void DeviceManager::windowYChanged(QRect rect)
{
    qDebug() << " _____windowYChanged y=" << rect;
}
