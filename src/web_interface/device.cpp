/*
 * Creates the one Device plug-in during static initialisation; its getInfo calls neither callback.
 */
#include "device.h"

namespace {
[[maybe_unused]] Device *const s_device = Device::instance();
} // namespace

Device *Device::instance()
{
    static Device *plugin = new Device;
    return plugin;
}

Device::Device()
    : CPlugin(QStringLiteral("com.cordova.Device"))
{
}

void Device::getInfo(int, int) { }
