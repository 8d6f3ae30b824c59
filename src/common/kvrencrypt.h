#pragma once

#include <string>

// Enciphering of single settings values (see KvrAES). Stored values carry a six-character marker.
class KvrEncrypt
{
public:
    static const char *const kMarker; // "!@#$%^"

    // mode -1: decipher a stored value; mode >= 64: encipher a value of at most mode bytes.
    // Anything else, a value too long for the cipher, or a stored value without the marker
    // gives the empty string. The empty value enciphers and deciphers to the empty string.
    static std::string VarLenEncrypt(const std::string &text, int mode);

    static bool hasMarker(const std::string &text);
};
