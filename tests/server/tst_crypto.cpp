// The cipher wrapper: AES-256-CBC against the openssl tool, RSA envelopes, PEM export, and keys
// made only when used (the sanitizers' leak check covers every buffer handed out).

#include "TestEnvironment.h"

#include "crypto.h"

#include <QByteArray>
#include <QProcess>
#include <QTemporaryFile>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct FreeBuffer
{
    void operator()(unsigned char *buffer) const { free(buffer); }
};
using Buffer = std::unique_ptr<unsigned char, FreeBuffer>;

unsigned char *bytes(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}

QByteArray copy(const unsigned char *data, int length)
{
    return length < 0 ? QByteArray() : QByteArray(reinterpret_cast<const char *>(data), length);
}

QByteArray encrypt(Crypto &crypto, QByteArray plain)
{
    unsigned char *out = nullptr;
    const int length = crypto.aesEncrypt(bytes(plain), size_t(plain.size()), &out);
    Buffer owned(out);
    return copy(out, length);
}

// The plain bytes, or a null array when deciphering fails.
QByteArray decrypt(Crypto &crypto, QByteArray cipher, int *result = nullptr)
{
    unsigned char *out = nullptr;
    const int length = crypto.aesDecrypt(bytes(cipher), size_t(cipher.size()), &out);
    Buffer owned(out);
    if (result)
        *result = length;
    return copy(out, length);
}

QByteArray toolCipher(const QByteArray &key, const QByteArray &iv, const QByteArray &plain)
{
    QProcess tool;
    tool.start(QStringLiteral(FD_OPENSSL_BIN), {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
                                                 QString::fromLatin1(key.toHex()), QStringLiteral("-iv"),
                                                 QString::fromLatin1(iv.toHex())});
    tool.waitForStarted(30000);
    tool.write(plain);
    tool.closeWriteChannel();
    tool.waitForFinished(60000);
    return tool.readAllStandardOutput();
}

QByteArray fileContent(FILE *file)
{
    fflush(file);
    const long size = ftell(file);
    QByteArray content(int(size), '\0');
    rewind(file);
    if (size > 0 && fread(content.data(), 1, size_t(size), file) != size_t(size))
        return QByteArray();
    return content;
}

QByteArray keyOf(char fill) { return QByteArray(32, fill); }

} // namespace

class TestCrypto : public QObject
{
    Q_OBJECT

private slots:
    // Objects that only encipher make no RSA key, and leave none behind.
    void aesAloneMakesNoKeys()
    {
        const int before = Crypto::generatedRsaKeys();
        for (int i = 0; i < 20; ++i) {
            Crypto crypto;
            QCOMPARE(decrypt(crypto, encrypt(crypto, "text")), QByteArray("text"));
        }
        QCOMPARE(Crypto::generatedRsaKeys(), before);
        QVERIFY(!Crypto::hasLocalKeypair());
    }

    void aesKeyAndIv()
    {
        Crypto first;
        Crypto second;
        unsigned char *held = nullptr;
        QCOMPARE(first.getAesKey(&held), 32);
        const QByteArray random = copy(held, 32);
        QCOMPARE(first.getAesIv(&held), 16);

        // Only a key of the cipher's length is taken.
        QByteArray shortKey(16, 'k');
        QCOMPARE(first.setAesKey(bytes(shortKey), 16), -1);
        first.getAesKey(&held);
        QCOMPARE(copy(held, 32), random);
        QByteArray shortIv(8, 'i');
        QCOMPARE(first.setAesIv(bytes(shortIv), 8), -1);

        QByteArray key = keyOf('K');
        QByteArray iv(16, 'V');
        for (Crypto *crypto : {&first, &second}) {
            QCOMPARE(crypto->setAesKey(bytes(key), 32), 0);
            QCOMPARE(crypto->setAesIv(bytes(iv), 16), 0);
        }
        first.getAesKey(&held);
        QCOMPARE(copy(held, 32), key);
        const QByteArray plain("one buffer, two objects, one cipher text");
        QCOMPARE(encrypt(first, plain), encrypt(second, plain));
        QCOMPARE(encrypt(first, plain), toolCipher(key, iv, plain));
        // Every call starts again from the IV.
        QCOMPARE(encrypt(first, plain), encrypt(first, plain));
        QCOMPARE(decrypt(second, encrypt(first, plain)), plain);
    }

    void aesLengths_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("cipherSize");
        QTest::newRow("empty") << 0 << 16;
        QTest::newRow("one block") << 16 << 32;
        QTest::newRow("15") << 15 << 16;
        QTest::newRow("4096") << 4096 << 4112;
    }

    void aesLengths()
    {
        QFETCH(int, size);
        QFETCH(int, cipherSize);
        Crypto crypto;
        const QByteArray plain(size, 'p');
        const QByteArray cipher = encrypt(crypto, plain);
        QCOMPARE(cipher.size(), cipherSize);
        QByteArray restored = decrypt(crypto, cipher);
        QCOMPARE(restored.size(), size);
        QCOMPARE(restored, plain);
    }

    // Another key, a cut or a broken cipher text: -1 and no buffer.
    void aesFailures()
    {
        Crypto mine;
        Crypto other;
        QByteArray key = keyOf('A');
        QByteArray otherKey = keyOf('B');
        QByteArray iv(16, '\0');
        mine.setAesKey(bytes(key), 32);
        mine.setAesIv(bytes(iv), 16);
        other.setAesKey(bytes(otherKey), 32);
        other.setAesIv(bytes(iv), 16);
        const QByteArray cipher = encrypt(mine, "a message for one key only");
        int result = 0;
        QVERIFY(decrypt(other, cipher, &result).isNull());
        QCOMPARE(result, -1);
        QVERIFY(decrypt(mine, cipher.left(cipher.size() - 1), &result).isNull());
        QCOMPARE(result, -1);
        QVERIFY(decrypt(mine, QByteArray(), &result).isNull());
        QCOMPARE(result, -1);
    }

    // Sealed to the object's key pair, opened with it; the peer with the public half seals only.
    void envelopes()
    {
        Crypto own;
        QByteArray message("sealed for the owner of the key pair");
        unsigned char *sealed = nullptr;
        unsigned char *ek = nullptr;
        unsigned char *iv = nullptr;
        size_t ekl = 0;
        size_t ivl = 0;
        int length = own.rsaEncrypt(bytes(message), size_t(message.size()), &sealed, &ek, &ekl, &iv, &ivl);
        Buffer sealedOwned(sealed), ekOwned(ek), ivOwned(iv);
        QCOMPARE(length, 48);
        QCOMPARE(ekl, size_t(256));
        QCOMPARE(ivl, size_t(16));
        unsigned char *opened = nullptr;
        length = own.rsaDecrypt(sealed, size_t(length), ek, ekl, iv, ivl, &opened);
        Buffer openedOwned(opened);
        QCOMPARE(copy(opened, length), message);

        unsigned char *pem = nullptr;
        const int pemLength = own.getRemotePublicKey(&pem);
        Buffer pemOwned(pem);
        QVERIFY(QByteArray(reinterpret_cast<char *>(pem), pemLength).startsWith("-----BEGIN PUBLIC KEY-----"));
        QCOMPARE(int(strlen(reinterpret_cast<char *>(pem))), pemLength);
        Crypto peer(pem, size_t(pemLength));
        unsigned char *peerSealed = nullptr;
        unsigned char *peerEk = nullptr;
        unsigned char *peerIv = nullptr;
        length = peer.rsaEncrypt(bytes(message), size_t(message.size()), &peerSealed, &peerEk, &ekl, &peerIv, &ivl);
        Buffer peerSealedOwned(peerSealed), peerEkOwned(peerEk), peerIvOwned(peerIv);
        QVERIFY(length > 0);
        unsigned char *refused = nullptr;
        QCOMPARE(peer.rsaDecrypt(peerSealed, size_t(length), peerEk, ekl, peerIv, ivl, &refused), -1);
        QVERIFY(!refused);
        length = own.rsaDecrypt(peerSealed, size_t(length), peerEk, ekl, peerIv, ivl, &opened);
        Buffer fromPeer(opened);
        QCOMPARE(copy(opened, length), message);

        // Text that holds no key: taken, and nothing can be sealed.
        QByteArray garbage("-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n");
        Crypto empty(bytes(garbage), size_t(garbage.size()));
        QCOMPARE(empty.rsaEncrypt(bytes(message), size_t(message.size()), &sealed, &ek, &ekl, &iv, &ivl), -1);
        QVERIFY(!sealed && !ek && !iv);
        QCOMPARE(empty.getRemotePublicKey(&pem), -1);
    }

    void keyFiles()
    {
        Crypto crypto;
        QByteArray key = keyOf('F');
        QByteArray iv(16, 'G');
        crypto.setAesKey(bytes(key), 32);
        crypto.setAesIv(bytes(iv), 16);
        struct Case
        {
            int selector;
            int result;
            QByteArray starts;
        };
        const Case cases[] {
            {0, 0, "-----BEGIN PRIVATE KEY-----"},
            {1, 0, "-----BEGIN PUBLIC KEY-----"},
            {2, 0, "-----BEGIN PUBLIC KEY-----"},
            {3, 0, key},
            {4, 0, iv},
            {5, -1, QByteArray()},
            {-1, -1, QByteArray()},
        };
        for (const Case &c : cases) {
            FILE *file = tmpfile();
            QVERIFY(file);
            QCOMPARE(crypto.writeKeyToFile(file, c.selector), c.result);
            const QByteArray content = fileContent(file);
            fclose(file);
            QVERIFY2(content.startsWith(c.starts), qPrintable(QString::number(c.selector)));
            if (c.result != 0 || c.selector >= 3)
                QCOMPARE(content, c.starts);
        }
        QCOMPARE(crypto.writeKeyToFile(nullptr, 3), -1);

        // The local pair's two halves belong together, as the getters give them.
        unsigned char *publicPem = nullptr;
        unsigned char *privatePem = nullptr;
        const int publicLength = crypto.getLocalPublicKey(&publicPem);
        const int privateLength = crypto.getLocalPrivateKey(&privatePem);
        Buffer publicOwned(publicPem), privateOwned(privatePem);
        QVERIFY(publicLength > 0 && privateLength > publicLength);
        QVERIFY(Crypto::hasLocalKeypair());
    }

    // Objects on several threads replace and write out the shared local pair at once.
    void localPairAcrossThreads()
    {
        std::vector<std::thread> threads;
        std::atomic<int> written {0};
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&written] {
                for (int round = 0; round < 3; ++round) {
                    Crypto crypto;
                    unsigned char *pem = nullptr;
                    if (crypto.getLocalPrivateKey(&pem) > 0)
                        ++written;
                    free(pem);
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(written.load(), 12);
    }
};

FD_TEST_MAIN(TestCrypto)

#include "tst_crypto.moc"
