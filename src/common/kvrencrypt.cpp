/*
 * Puts the marker in front of what KvrAES produces and demands it again before deciphering, so
 * that stored cipher text can be told from other text.
 */
#include "kvrencrypt.h"

#include "kvraes.h"

#include <QtGlobal>

const char *const KvrEncrypt::kMarker = "!@#$%^";

namespace {
const size_t kMarkerLength = 6;
} // namespace

bool KvrEncrypt::hasMarker(const std::string &text)
{
    return text.compare(0, kMarkerLength, kMarker) == 0;
}

std::string KvrEncrypt::VarLenEncrypt(const std::string &text, int mode)
{
    if (text.empty())
        return std::string();
    if (mode == -1) {
        if (hasMarker(text))
            return KvrAES::VarEncryptPassword(text.substr(kMarkerLength), -1);
        // The format that predates the marker is no longer readable.
        qDebug("Settings cipher: value in the older format, read as empty");
        return std::string();
    }
    // An enciphering mode is also the caller's size limit: with mode 100, a 70-byte text passes
    // that test but fails the cipher's 64.
    if (mode < KvrAES::kMaxValueBytes || text.size() > static_cast<size_t>(mode)
        || text.size() > static_cast<size_t>(KvrAES::kMaxValueBytes))
        return std::string();
    const std::string cipher = KvrAES::VarEncryptPassword(text, mode);
    // A bare marker would pass hasMarker, so a failure stays empty.
    if (cipher.empty())
        return std::string();
    return kMarker + cipher;
}
