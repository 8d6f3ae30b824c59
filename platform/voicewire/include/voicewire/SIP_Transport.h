/*
 * Transports for SIP signalling, as fixed 32-bit values; ServerConfigure starts with UDP.
 */
#pragma once

#include <cstdint>

enum SIP_Transport : int32_t {
    UDP = 0,
    TCP = 1,
    TLS = 2,
};
