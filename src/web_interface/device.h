#pragma once

#include "cplugin.h"

// "com.cordova.Device": the page's window.device is filled by its own script; the host has
// nothing to tell. Made during static initialisation; never deleted.
class Device : public CPlugin
{
    Q_OBJECT
public:
    static Device *instance();

public slots:
    void getInfo(int scId, int ecId);

private:
    Device();
};
