/*
 * Turns a short settings value into Base64 AES cipher text and back, under one shared key that can
 * be replaced at run time. VarEncryptPassword picks the direction: encipher pads, encrypts and
 * encodes, while decipher decodes, checks the size, decrypts and trims. Both take a copy of the
 * key under the mutex and hand it to runCipher.
 */
#include "kvraes.h"

#include "lbase64.h"

#include <QtGlobal>

#include <openssl/evp.h>

#include <memory>
#include <mutex>

namespace {
std::mutex s_keyMutex;
std::string s_key = KvrAES::builtInKey();

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// One pass over whole blocks with padding switched off; false on any OpenSSL failure.
bool runCipher(bool encrypt, const std::string &key, const unsigned char *in, int length, unsigned char *out)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        return false;
    const auto *k = reinterpret_cast<const unsigned char *>(key.data());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, k, encrypt ? 1 : 0) != 1)
        return false;
    // With padding on, 64 input bytes would encrypt to 80 and overrun the callers' 64-byte
    // buffers. With it off, the output is as long as the input, which must be whole blocks.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int written = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out, &written, in, length) != 1)
        return false;
    if (EVP_CipherFinal_ex(ctx.get(), out + written, &tail) != 1)
        return false;
    return written + tail == length;
}
} // namespace

std::string KvrAES::builtInKey()
{
    return std::string("kwud83!?;~+[)PQ=", kBlockBytes);
}

bool KvrAES::setFixedKey(const std::string &key)
{
    // runCipher reads 16 bytes from the key without checking its length, so no other size may get
    // in here.
    if (key.size() != static_cast<size_t>(kBlockBytes))
        return false;
    std::lock_guard<std::mutex> lock(s_keyMutex);
    s_key = key;
    return true;
}

std::string KvrAES::fixedKey()
{
    std::lock_guard<std::mutex> lock(s_keyMutex);
    // Returned by value, so the cipher runs outside the lock on a key that setFixedKey cannot
    // change midway.
    return s_key;
}

std::string KvrAES::VarEncryptPassword(const std::string &text, int mode)
{
    if (text.empty())
        return std::string();
    return mode == -1 ? decipher(text) : encipher(text);
}

std::string KvrAES::encipher(const std::string &plain)
{
    if (plain.size() > static_cast<size_t>(kMaxValueBytes))
        return std::string();
    // Rounds up to whole blocks: 17 bytes give 32 / 16 * 16 = 32, while 16 stay 16 and get no
    // padding.
    const int length = static_cast<int>((plain.size() + kBlockBytes - 1) / kBlockBytes * kBlockBytes);
    unsigned char in[kMaxValueBytes] = {};
    unsigned char out[kMaxValueBytes] = {};
    std::copy(plain.begin(), plain.end(), in);
    if (!runCipher(true, fixedKey(), in, length, out)) {
        qWarning("Settings cipher: enciphering failed");
        return std::string();
    }
    return lBase64::encode(out, static_cast<unsigned long>(length), 0);
}

std::string KvrAES::decipher(const std::string &base64)
{
    const std::vector<unsigned char> cipher = lBase64::decode(base64);
    if (cipher.empty())
        return std::string();
    // Only whole blocks of a value of at most 64 bytes can have come from this cipher.
    if (cipher.size() > static_cast<size_t>(kMaxValueBytes) || cipher.size() % kBlockBytes != 0) {
        qWarning("Settings cipher: stored value has %d bytes of cipher text, not read", int(cipher.size()));
        return std::string();
    }
    unsigned char out[kMaxValueBytes] = {};
    if (!runCipher(false, fixedKey(), cipher.data(), static_cast<int>(cipher.size()), out)) {
        qWarning("Settings cipher: deciphering failed");
        return std::string();
    }
    // The value ends at the first control byte; the zero padding always provides one.
    size_t end = 0;
    // The size bound ends a value that fills its blocks exactly. Bytes from 0x80 up pass, but a
    // tab or line break inside the value cuts it there.
    while (end < cipher.size() && out[end] >= 0x20)
        ++end;
    return std::string(reinterpret_cast<const char *>(out), end);
}
