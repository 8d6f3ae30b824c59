#pragma once

#include <string>

// AES-128-CBC under the settings-value key, which also serves as the initialisation vector.
// Plain text is zero-padded to whole blocks; at most 64 bytes (four blocks) are handled.
class KvrAES
{
public:
    static constexpr int kMaxValueBytes = 64;
    static constexpr int kBlockBytes = 16;

    // mode -1 deciphers Base64 cipher text; any other mode enciphers and returns Base64 without line
    // breaks. Empty text gives empty text; text that cannot be handled gives empty text.
    static std::string VarEncryptPassword(const std::string &text, int mode);

    // Replaces the key (exactly 16 bytes); anything else is refused and the current key kept.
    static bool setFixedKey(const std::string &key);
    static std::string builtInKey();

private:
    static std::string fixedKey();
    static std::string encipher(const std::string &plain);
    static std::string decipher(const std::string &base64);
};
