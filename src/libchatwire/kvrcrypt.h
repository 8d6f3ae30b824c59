#pragma once

#include "chatwire_global.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// Symmetric cipher keyed by a 64-bit number: IM message bodies, the account file and the operation
// log. Its cipher text is a stored format: version byte 0x03, flag byte, then a body (random lead byte,
// integrity field, possibly compressed data) enciphered by a chained XOR with the key's bytes.
class CHATWIRE_EXPORT KvrCrypt
{
public:
    enum CompressionMode { CompressionAuto = 0, CompressionAlways = 1, CompressionNever = 2 };
    enum IntegrityProtectionMode { ProtectionNone = 0, ProtectionChecksum = 1, ProtectionHash = 2 };
    enum Error {
        ErrorNoError = 0,
        ErrorNoKeySet = 1,
        ErrorUnknownVersion = 2,
        ErrorIntegrityFailed = 3,
        // The compressed data is damaged, or declares or grows beyond the limit.
        ErrorDecompressionFailed = 4,
    };

    // Deciphered data may not declare or grow beyond this: a small message must not force a huge
    // allocation. Stored files and messages are far smaller.
    static constexpr int MaxDecompressedSize = 16 * 1024 * 1024;

    // Expands Qt's compressed form (qCompress) without ever holding more than limit bytes: a declared
    // or real size beyond it, like damaged data, gives an empty array and a logged warning.
    static QByteArray uncompressBounded(const QByteArray &data, int limit = MaxDecompressedSize);

    // The bytes of a Base64 text exactly as QByteArray::fromBase64 reads them (which skips
    // characters outside the alphabet), several times faster on the padded text every sender writes.
    static QByteArray fromBase64(const char *text, int size);

    KvrCrypt();
    explicit KvrCrypt(quint64 key);
    ~KvrCrypt();

    void setKey(quint64 key);
    void splitKey();

    void setCompressionMode(CompressionMode mode) { m_compressionMode = mode; }
    void setIntegrityProtectionMode(IntegrityProtectionMode mode) { m_protectionMode = mode; }
    int lastError() const { return m_lastError; }

    QByteArray encryptToByteArray(QByteArray plain);
    QByteArray encryptToByteArray(const QString &plain);
    QString encryptToString(const QString &plain);
    QString encryptToString(QByteArray plain);

    QByteArray decryptToByteArray(QByteArray cipher);
    QByteArray decryptToByteArray(const QString &cipher);
    QString decryptToString(const QString &cipher);
    QString decryptToString(QByteArray cipher);

private:
    quint64 m_key = 0;
    QVector<char> m_keyParts;
    int m_compressionMode = CompressionAuto;
    int m_protectionMode = ProtectionChecksum;
    int m_lastError = ErrorNoError;
};
