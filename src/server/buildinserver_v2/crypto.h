#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdio>

// AES-256-CBC over byte buffers with a key and IV held by the object, RSA-2048 envelope
// encryption (seal and open) and PEM export of keys, over OpenSSL's EVP interface.
//
// Results are 0 for success and -1 for failure, or a length. Every buffer an operation hands out
// (aesEncrypt, aesDecrypt, rsaEncrypt, rsaDecrypt, bioToString and the PEM getters) is malloc'ed
// and belongs to the caller, who frees it with free(); on failure nothing is handed out.
//
// RSA keys are made only when an operation first needs them: labelling a file uses AES alone, and
// two RSA-2048 generations per request would cost far more than the file itself.
//
// One object is used by one thread at a time. The process-wide local key pair is shared by every
// object: it is swapped under a lock and read through a reference of its own, so an object that
// replaces it never frees a key another one is writing out.
class Crypto
{
public:
    // A fresh 2048-bit key pair as the remote key (made on first RSA use).
    Crypto();
    // The peer's public key, from PEM text, as the remote key: such an object seals but cannot open.
    Crypto(unsigned char *pem, size_t len);
    ~Crypto();

    Crypto(const Crypto &) = delete;
    Crypto &operator=(const Crypto &) = delete;

    int rsaEncrypt(const unsigned char *msg, size_t msgLen, unsigned char **encMsg, unsigned char **ek, size_t *ekl,
                   unsigned char **iv, size_t *ivl);
    int rsaDecrypt(unsigned char *encMsg, size_t encMsgLen, unsigned char *ek, size_t ekl, unsigned char *iv,
                   size_t ivl, unsigned char **decMsg);

    // PKCS#7 padding; every call starts a new CBC stream from the object's IV.
    int aesEncrypt(const unsigned char *msg, size_t len, unsigned char **out);
    int aesDecrypt(unsigned char *msg, size_t len, unsigned char **out);

    int getRemotePublicKey(unsigned char **out);
    int setRemotePublicKey(unsigned char *pem, size_t len);
    int getLocalPublicKey(unsigned char **out);
    // Unencrypted PEM, as writeKeyToFile(fd, 0).
    int getLocalPrivateKey(unsigned char **out);

    // The object keeps ownership of what these point to.
    int getAesKey(unsigned char **out);
    int setAesKey(unsigned char *key, size_t len);
    int getAesIv(unsigned char **out);
    int setAesIv(unsigned char *iv, size_t len);

    // 0 local private key (unencrypted PEM), 1 local public key, 2 remote public key, 3 the AES
    // key and 4 the AES IV as raw bytes; anything else writes nothing and gives -1.
    int writeKeyToFile(FILE *fd, int key);

    // How many RSA key pairs this process has generated, and whether the local pair exists.
    static int generatedRsaKeys();
    static bool hasLocalKeypair();

private:
    int init();
    int generateRsaKeypair(EVP_PKEY **key);
    int generateAesKey(unsigned char **key, unsigned char **iv);
    int bioToString(BIO *bio, unsigned char **out);
    // One AES-256-CBC pass from the object's IV: encrypt 1 enciphers, 0 deciphers.
    int aes(EVP_CIPHER_CTX *context, int encrypt, const unsigned char *msg, size_t len, unsigned char **out);
    // The remote key, made now when this object owes a fresh pair.
    EVP_PKEY *remoteKeyForUse();
    // A reference of the caller's own to the local pair (EVP_PKEY_free it); the first call of an
    // object replaces the shared pair with a new one. Null when generation fails.
    EVP_PKEY *localKeypairForUse();
    int writePem(BIO *bio, EVP_PKEY *key, bool privatePart);

    static EVP_PKEY *localKeypair;

    EVP_PKEY *remoteKey = nullptr;
    EVP_CIPHER_CTX *rsaEncryptCtx = nullptr;
    EVP_CIPHER_CTX *aesEncryptCtx = nullptr;
    EVP_CIPHER_CTX *rsaDecryptCtx = nullptr;
    EVP_CIPHER_CTX *aesDecryptCtx = nullptr;
    unsigned char *aesKey = nullptr;
    unsigned char *aesIv = nullptr;
    size_t aesKeyLength = 0;
    size_t aesIvLength = 0;
    bool remoteKeyOwed = false;
    bool localKeypairMade = false;
};
