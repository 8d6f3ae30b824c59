/*
 * Enciphers and deciphers byte buffers with AES-256-CBC, seals and opens RSA envelopes, and turns
 * keys into PEM text or raw file output through OpenSSL. Construction sets up four cipher contexts
 * and a random AES key and IV, while RSA pairs wait until a method asks remoteKeyForUse or
 * localKeypairForUse for one. The remote key belongs to one object; the local pair is a single
 * process-wide pointer guarded by a mutex. PEM getters write into a memory BIO, which bioToString
 * turns into a malloc'ed string.
 */
#include "crypto.h"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <QDebug>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr int kRsaBits = 2048;

std::mutex &localKeypairLock()
{
    static std::mutex lock;
    return lock;
}

std::atomic<int> s_generatedRsaKeys {0};

// A length that EVP's int counts can take with a padding block beside it.
bool fitsEvp(size_t len)
{
    // The largest length accepted is 2147483615, so written + last, at most one 16-byte block more
    // than the input, still fits the int that callers return.
    return len <= size_t(INT_MAX) - 32;
}

unsigned char *allocate(size_t len)
{
    // malloc(0) may return null, which callers would take for a failed allocation, so an empty
    // request still gets one byte.
    return static_cast<unsigned char *>(malloc(len ? len : 1));
}

} // namespace

EVP_PKEY *Crypto::localKeypair = nullptr;

Crypto::Crypto()
    : remoteKeyOwed(true)
{
    init();
}

// remoteKeyOwed stays false here, so when the PEM yields no key no pair is generated in its place,
// and sealing and opening return -1.
Crypto::Crypto(unsigned char *pem, size_t len)
{
    setRemotePublicKey(pem, len);
    init();
}

Crypto::~Crypto()
{
    EVP_PKEY_free(remoteKey);
    EVP_CIPHER_CTX_free(rsaEncryptCtx);
    EVP_CIPHER_CTX_free(aesEncryptCtx);
    EVP_CIPHER_CTX_free(rsaDecryptCtx);
    EVP_CIPHER_CTX_free(aesDecryptCtx);
    // init() can stop before the key and IV exist, hence the null checks. Both are wiped while
    // their lengths and memory are still valid, then freed. The shared local pair is left alone
    // because other objects may use it.
    if (aesKey)
        OPENSSL_cleanse(aesKey, aesKeyLength);
    if (aesIv)
        OPENSSL_cleanse(aesIv, aesIvLength);
    free(aesKey);
    free(aesIv);
}

int Crypto::init()
{
    rsaEncryptCtx = EVP_CIPHER_CTX_new();
    aesEncryptCtx = EVP_CIPHER_CTX_new();
    rsaDecryptCtx = EVP_CIPHER_CTX_new();
    aesDecryptCtx = EVP_CIPHER_CTX_new();
    if (!rsaEncryptCtx || !aesEncryptCtx || !rsaDecryptCtx || !aesDecryptCtx)
        return -1;
    // No key is set yet: choosing the cipher is enough to read its sizes, 32 bytes for the key and
    // 16 for the IV. generateAesKey allocates by these lengths, so they must be set before it
    // runs.
    if (EVP_EncryptInit_ex(aesEncryptCtx, EVP_aes_256_cbc(), nullptr, nullptr, nullptr) != 1)
        return -1;
    aesKeyLength = size_t(EVP_CIPHER_CTX_get_key_length(aesEncryptCtx));
    aesIvLength = size_t(EVP_CIPHER_CTX_get_iv_length(aesEncryptCtx));
    generateAesKey(&aesKey, &aesIv);
    return 0;
}

int Crypto::generateRsaKeypair(EVP_PKEY **key)
{
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY *made = nullptr;
    // The chain stops at the first failure and its order matters: the context must be in key
    // generation mode before the bit count can be set.
    const bool ok = context && EVP_PKEY_keygen_init(context) == 1
                    && EVP_PKEY_CTX_set_rsa_keygen_bits(context, kRsaBits) == 1
                    && EVP_PKEY_generate(context, &made) == 1;
    EVP_PKEY_CTX_free(context);
    if (!ok) {
        EVP_PKEY_free(made);
        qWarning() << "Crypto: RSA key generation failed";
        return -1;
    }
    // Counts successes only. The counter is atomic because objects on different threads may
    // generate keys at the same time.
    ++s_generatedRsaKeys;
    *key = made;
    return 0;
}

int Crypto::generateAesKey(unsigned char **key, unsigned char **iv)
{
    *key = allocate(aesKeyLength);
    *iv = allocate(aesIvLength);
    if (!*key || !*iv)
        return -1;
    if (RAND_bytes(*key, int(aesKeyLength)) != 1 || RAND_bytes(*iv, int(aesIvLength)) != 1)
        return -1;
    return 0;
}

int Crypto::aesEncrypt(const unsigned char *msg, size_t len, unsigned char **out)
{
    return aes(aesEncryptCtx, 1, msg, len, out);
}

int Crypto::aesDecrypt(unsigned char *msg, size_t len, unsigned char **out)
{
    return aes(aesDecryptCtx, 0, msg, len, out);
}

int Crypto::aes(EVP_CIPHER_CTX *context, int encrypt, const unsigned char *msg, size_t len, unsigned char **out)
{
    *out = nullptr;
    if (!aesKey || !aesIv || !fitsEvp(len) || (len && !msg))
        return -1;
    // Room for the padding block; deciphering may also write a block beyond the input before the
    // padding is taken off.
    unsigned char *buffer = allocate(len + 16);
    if (!buffer)
        return -1;
    int written = 0;
    int last = 0;
    // Setting key and IV again on each pass discards whatever an earlier or failed call left in
    // the context. Padding is always added: 5 bytes give 16, 16 give 32, and empty input gives 16
    // from the final step alone. Deciphering empty input fails in that step, as does a length that
    // is not a multiple of 16.
    if (EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, aesKey, aesIv, encrypt) != 1
        || (len && EVP_CipherUpdate(context, buffer, &written, msg, int(len)) != 1)
        || EVP_CipherFinal_ex(context, buffer + written, &last) != 1) {
        free(buffer);
        return -1;
    }
    *out = buffer;
    return written + last;
}

EVP_PKEY *Crypto::remoteKeyForUse()
{
    // The flag is cleared before generating, so a failed generation is not tried again and later
    // calls return null. The returned key is borrowed from the object: callers must not free it.
    if (remoteKeyOwed) {
        remoteKeyOwed = false;
        generateRsaKeypair(&remoteKey);
    }
    return remoteKey;
}

EVP_PKEY *Crypto::localKeypairForUse()
{
    if (!localKeypairMade) {
        EVP_PKEY *fresh = nullptr;
        // Generation is slow and runs outside the lock, so other objects can go on using the
        // current pair; only the pointer swap is guarded.
        if (generateRsaKeypair(&fresh) != 0)
            return nullptr;
        EVP_PKEY *replaced = nullptr;
        {
            std::lock_guard<std::mutex> guard(localKeypairLock());
            replaced = localKeypair;
            localKeypair = fresh;
        }
        // Whoever still writes the replaced pair out holds a reference of its own.
        EVP_PKEY_free(replaced);
        localKeypairMade = true;
    }
    // The reference is taken under the lock, or another object could free the pair between reading
    // the pointer and raising its count. The pair returned is the current one, which another
    // object may have installed since the swap above.
    std::lock_guard<std::mutex> guard(localKeypairLock());
    if (!localKeypair || EVP_PKEY_up_ref(localKeypair) != 1)
        return nullptr;
    return localKeypair;
}

int Crypto::rsaEncrypt(const unsigned char *msg, size_t msgLen, unsigned char **encMsg, unsigned char **ek,
                       size_t *ekl, unsigned char **iv, size_t *ivl)
{
    *encMsg = nullptr;
    *ek = nullptr;
    *iv = nullptr;
    EVP_PKEY *key = remoteKeyForUse();
    if (!key || !fitsEvp(msgLen) || (msgLen && !msg))
        return -1;
    *ek = allocate(size_t(EVP_PKEY_get_size(key)));
    *iv = allocate(aesIvLength);
    *ivl = aesIvLength;
    unsigned char *cipher = allocate(msgLen + 16);
    int sealedKeyLength = 0;
    int written = 0;
    int last = 0;
    // EVP_SealInit draws a new random AES key and IV for each message, so the object's own aesKey
    // and aesIv play no part. It enciphers that key for the single recipient into ek, 256 bytes
    // for a 2048-bit key, and fills in the IV.
    const bool ok = *ek && *iv && cipher
                    && EVP_SealInit(rsaEncryptCtx, EVP_aes_256_cbc(), ek, &sealedKeyLength, *iv, &key, 1) == 1
                    && (!msgLen || EVP_SealUpdate(rsaEncryptCtx, cipher, &written, msg, int(msgLen)) == 1)
                    && EVP_SealFinal(rsaEncryptCtx, cipher + written, &last) == 1;
    if (!ok) {
        free(*ek);
        free(*iv);
        free(cipher);
        *ek = nullptr;
        *iv = nullptr;
        return -1;
    }
    *ekl = size_t(sealedKeyLength);
    *encMsg = cipher;
    return written + last;
}

int Crypto::rsaDecrypt(unsigned char *encMsg, size_t encMsgLen, unsigned char *ek, size_t ekl, unsigned char *iv,
                       size_t ivl, unsigned char **decMsg)
{
    *decMsg = nullptr;
    EVP_PKEY *key = remoteKeyForUse();
    // The open step reads a whole IV whatever ivl says.
    if (!key || !fitsEvp(encMsgLen) || !fitsEvp(ekl) || ivl < aesIvLength || !ek || !iv || (encMsgLen && !encMsg))
        return -1;
    unsigned char *plain = allocate(encMsgLen + ivl);
    int written = 0;
    int last = 0;
    // EVP_OpenInit recovers the message's AES key from ek with the private half of the remote key,
    // so an object holding just a peer's public key fails here.
    const bool ok = plain && EVP_OpenInit(rsaDecryptCtx, EVP_aes_256_cbc(), ek, int(ekl), iv, key) == 1
                    && (!encMsgLen || EVP_OpenUpdate(rsaDecryptCtx, plain, &written, encMsg, int(encMsgLen)) == 1)
                    && EVP_OpenFinal(rsaDecryptCtx, plain + written, &last) == 1;
    if (!ok) {
        free(plain);
        return -1;
    }
    *decMsg = plain;
    return written + last;
}

// Takes over the BIO and frees it on both paths, so callers must not touch it afterwards. The text
// gets a closing NUL that the returned length leaves out.
int Crypto::bioToString(BIO *bio, unsigned char **out)
{
    const size_t pending = BIO_ctrl_pending(bio);
    unsigned char *text = allocate(pending + 1);
    if (!text) {
        BIO_free_all(bio);
        return -1;
    }
    const int read = pending ? BIO_read(bio, text, int(pending)) : 0;
    const size_t length = read > 0 ? size_t(read) : 0;
    text[length] = '\0';
    BIO_free_all(bio);
    *out = text;
    return int(length);
}

int Crypto::writePem(BIO *bio, EVP_PKEY *key, bool privatePart)
{
    // Null arguments count as a failed write, which lets the getters pass on a failed BIO or key
    // without checking first.
    if (!bio || !key)
        return 0;
    return privatePart ? PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)
                       : PEM_write_bio_PUBKEY(bio, key);
}

int Crypto::getRemotePublicKey(unsigned char **out)
{
    *out = nullptr;
    BIO *bio = BIO_new(BIO_s_mem());
    if (writePem(bio, remoteKeyForUse(), false) != 1) {
        BIO_free_all(bio);
        return -1;
    }
    return bioToString(bio, out);
}

int Crypto::setRemotePublicKey(unsigned char *pem, size_t len)
{
    if (!pem || len > size_t(INT_MAX))
        return -1;
    BIO *bio = BIO_new(BIO_s_mem());
    if (!bio || BIO_write(bio, pem, int(len)) != int(len)) {
        BIO_free_all(bio);
        return -1;
    }
    // The old key is dropped only once the text is in the BIO, so the earlier failures leave it in
    // place. Clearing remoteKeyOwed keeps remoteKeyForUse from generating a pair over the key just
    // read.
    EVP_PKEY_free(remoteKey);
    remoteKey = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    remoteKeyOwed = false;
    BIO_free_all(bio);
    return 0;
}

int Crypto::getLocalPublicKey(unsigned char **out)
{
    *out = nullptr;
    EVP_PKEY *key = localKeypairForUse();
    BIO *bio = BIO_new(BIO_s_mem());
    const int written = writePem(bio, key, false);
    // The PEM text is already in the BIO, so the reference can go before the result is checked,
    // which covers both paths. EVP_PKEY_free accepts null.
    EVP_PKEY_free(key);
    if (written != 1) {
        BIO_free_all(bio);
        return -1;
    }
    return bioToString(bio, out);
}

int Crypto::getLocalPrivateKey(unsigned char **out)
{
    *out = nullptr;
    EVP_PKEY *key = localKeypairForUse();
    BIO *bio = BIO_new(BIO_s_mem());
    const int written = writePem(bio, key, true);
    EVP_PKEY_free(key);
    if (written != 1) {
        BIO_free_all(bio);
        return -1;
    }
    return bioToString(bio, out);
}

int Crypto::getAesKey(unsigned char **out)
{
    *out = aesKey;
    return int(aesKeyLength);
}

int Crypto::setAesKey(unsigned char *key, size_t len)
{
    if (!key || !aesKey || len != aesKeyLength)
        return -1;
    // Copied into the existing buffer, so a pointer from getAesKey stays valid and sees the new
    // bytes. The next aes() call picks them up.
    memcpy(aesKey, key, len);
    return 0;
}

int Crypto::getAesIv(unsigned char **out)
{
    *out = aesIv;
    return int(aesIvLength);
}

int Crypto::setAesIv(unsigned char *iv, size_t len)
{
    if (!iv || !aesIv || len != aesIvLength)
        return -1;
    memcpy(aesIv, iv, len);
    return 0;
}

int Crypto::writeKeyToFile(FILE *fd, int key)
{
    if (!fd)
        return -1;
    switch (key) {
    case 0:
    case 1: {
        // The first use by an object installs a new shared pair; writing 0 and then 1 from the
        // same object does not generate a second one.
        EVP_PKEY *pair = localKeypairForUse();
        const int written = !pair ? 0
                            : key == 0 ? PEM_write_PrivateKey(fd, pair, nullptr, nullptr, 0, nullptr, nullptr)
                                       : PEM_write_PUBKEY(fd, pair);
        EVP_PKEY_free(pair);
        return written == 1 ? 0 : -1;
    }
    case 2: {
        // Borrowed from the object, so unlike the local pair it is not freed here.
        EVP_PKEY *remote = remoteKeyForUse();
        return remote && PEM_write_PUBKEY(fd, remote) == 1 ? 0 : -1;
    }
    case 3:
        return aesKey && fwrite(aesKey, 1, aesKeyLength, fd) == aesKeyLength ? 0 : -1;
    case 4:
        return aesIv && fwrite(aesIv, 1, aesIvLength, fd) == aesIvLength ? 0 : -1;
    default:
        return -1;
    }
}

int Crypto::generatedRsaKeys()
{
    return s_generatedRsaKeys.load();
}

bool Crypto::hasLocalKeypair()
{
    // Only looks at the pointer under the lock; asking never creates a pair.
    std::lock_guard<std::mutex> guard(localKeypairLock());
    return localKeypair != nullptr;
}
