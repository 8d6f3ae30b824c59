#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QQuickWindow;

// The layout scale of the pages and the device queries. The queries go to the platform product,
// so on Linux they get its fixed answers. Main thread only.
class DeviceManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isIPhoneX READ getIsIPhoneX NOTIFY isIPhoneXChanged)
    Q_PROPERTY(bool isIPad READ getIsIPad NOTIFY isIPadChanged)
public:
    explicit DeviceManager(QObject *parent = nullptr);
    ~DeviceManager() override;

    // The most recently made manager, made without parent when there is none.
    static DeviceManager *getInstance();

    // The layout scale of a screen: the smaller of its sides against the 1776 x 1080 design
    // screen, times 6 in landscape, or times 10 over the whole-number device pixel ratio in
    // portrait. The dots per inch only go into the log.
    static double layoutRatio(int longerSide, int shorterSide, double logicalDpi, bool portrait,
                              qreal devicePixelRatio);

    Q_INVOKABLE bool isMobile() const { return false; }
    // value in the pages' units, scaled for this screen.
    Q_INVOKABLE double ratio(double value) const { return value * m_ratio; }
    Q_INVOKABLE QString getManufact();
    Q_INVOKABLE QJsonObject getCurrentWifi();
    Q_INVOKABLE double getDPI() const;
    Q_INVOKABLE int getStatusBarHeight();
    Q_INVOKABLE void setAndroidNativeLightStatusBar(bool dark);
    Q_INVOKABLE bool getIsIPad();
    bool getIsIPhoneX();

    void setWindowHandle(QQuickWindow *window);
    QQuickWindow *getWindowHandle() const;

signals:
    void isIPhoneXChanged();
    void isIPadChanged();
    void keyEvent(int keyCode, int action);

public slots:
    void windowYChanged(QRect rect);

private:
    // Sets m_ratio from the primary screen.
    void getRatio();

    double m_ratio = 6;
    QPointer<QQuickWindow> windowHandle;
    bool isIPhoneX = false;
    bool isIPad = false;

    static DeviceManager *m_instance;
};
