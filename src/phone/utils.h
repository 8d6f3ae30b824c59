#pragma once

#include "phone/IM_url.h"
#include "phone/SIP_url.h"

#include <QString>

// Taking SIP and IM addresses apart.
class Utils
{
public:
    static SIP_url parseSipAddr(const QString &addr);
    // Never fails: an address without "@" is its own user part and bare address.
    static IM_url parseImAddr(const QString &addr);
    // The number of a SIP address: between "<sip:" and "@", else before the first "@".
    static QString filterSipAddr(const QString &addr);
    // The address inside "<sip:...>", host kept.
    static QString filterSipAddrWithAt(const QString &addr);
};
