#pragma once

#include "osproduct.h"

// The Linux product: every platform service keeps the base class's Linux answer.
class LinuxOS : public OSProduct
{
    Q_OBJECT
public:
    explicit LinuxOS(QObject *parent = nullptr);

    // The process-wide product, made without parent on the first call and never deleted. Callers
    // go through OSFactory::get_OS_Instance(), which serialises the first call.
    static LinuxOS *createOS();

private:
    static LinuxOS *instanceOS;
};
