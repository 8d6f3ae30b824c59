#pragma once

#include <string>
#include <vector>

// Base64 (RFC 4648 alphabet, "=" padding) as the settings-value cipher stores it.
class lBase64
{
public:
    // lineLength > 0 breaks the text into lines of lineLength - 1 characters.
    static std::string encode(const void *data, unsigned long length, int lineLength);
    // Line feeds are ignored and characters outside the alphabet count as zero.
    static std::vector<unsigned char> decode(const std::string &text);
};
