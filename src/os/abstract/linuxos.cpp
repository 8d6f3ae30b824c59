/*
 * Creates the product lazily, testing the static pointer without a lock.
 */
#include "linuxos.h"

LinuxOS *LinuxOS::instanceOS = nullptr;

LinuxOS::LinuxOS(QObject *parent)
    : OSProduct(parent)
{
}

LinuxOS *LinuxOS::createOS()
{
    if (!instanceOS)
        instanceOS = new LinuxOS(nullptr);
    return instanceOS;
}
