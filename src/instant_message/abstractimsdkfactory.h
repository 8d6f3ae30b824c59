#pragma once

#include <QObject>

class AbstractImSDK;

// Hands out the one instant-messaging engine of the process.
class AbstractImSdkFactory : public QObject
{
    Q_OBJECT

public:
    // The engine, made on the first call from whichever thread asks first (it then moves itself to
    // "BackgroudThread"); every call returns the same object. Never destroyed.
    static AbstractImSDK *getAbstractImSDKInstace();

private:
    AbstractImSdkFactory() = default;
};
