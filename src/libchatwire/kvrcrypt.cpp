#include "kvrcrypt.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QtEndian>

#include <libdeflate.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
enum CryptFlag : char { CryptFlagCompression = 0x01, CryptFlagChecksum = 0x02, CryptFlagHash = 0x04 };
constexpr char CipherVersion = 0x03;

// The lead byte comes from Qt's per-thread generator, seeded by the constructors.
void seedGenerator()
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(uint(QDateTime::currentMSecsSinceEpoch() & 0xFFFF));
    QT_WARNING_POP
}

char leadByte()
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return char(qrand() & 0xFF);
    QT_WARNING_POP
}

// The integrity field: CRC-16/X.25 (reflected polynomial 0x8408, start and final XOR 0xFFFF), the
// sum qChecksum gives. A byte at a time (Boost's table, or qChecksum's half bytes) each step waits
// for the one before; eight tables take eight bytes in one step of independent look-ups, which
// matters on every received message.
class Crc16X25
{
public:
    Crc16X25()
    {
        for (int n = 0; n < 256; ++n) {
            quint16 crc = quint16(n);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
            m_table[0][n] = crc;
        }
        for (int k = 1; k < 8; ++k) {
            for (int n = 0; n < 256; ++n)
                m_table[k][n] = quint16((m_table[k - 1][n] >> 8) ^ m_table[0][m_table[k - 1][n] & 0xFF]);
        }
    }

    quint16 sum(const char *data, size_t size) const
    {
        const auto *bytes = reinterpret_cast<const unsigned char *>(data);
        quint16 crc = 0xFFFF;
        for (; size >= 8; size -= 8, bytes += 8) {
            const quint64 word = qFromLittleEndian<quint64>(bytes) ^ crc;
            crc = quint16(m_table[7][word & 0xFF] ^ m_table[6][(word >> 8) & 0xFF] ^ m_table[5][(word >> 16) & 0xFF]
                          ^ m_table[4][(word >> 24) & 0xFF] ^ m_table[3][(word >> 32) & 0xFF]
                          ^ m_table[2][(word >> 40) & 0xFF] ^ m_table[1][(word >> 48) & 0xFF] ^ m_table[0][word >> 56]);
        }
        for (; size > 0; --size, ++bytes)
            crc = quint16((crc >> 8) ^ m_table[0][(crc ^ *bytes) & 0xFF]);
        return quint16(~crc);
    }

private:
    quint16 m_table[8][256];
};

quint16 checksumOf(const char *data, int size)
{
    static const Crc16X25 crc;
    return crc.sum(data, size_t(size));
}

// Qt's compressed form (32-bit big-endian length, then a zlib stream), expanded with a hard limit
// on both the declared and the real size, so that neither a lying header nor a zlib bomb can make
// us allocate more than the limit.
QByteArray inflateBounded(const char *data, int size, int limit)
{
    if (size < 4) {
        qWarning("Compressed data is corrupted.");
        return QByteArray();
    }
    const quint32 declared = qFromBigEndian<quint32>(data);
    if (limit < 0 || declared > quint32(limit)) {
        qWarning("Declared decompressed length %u is too large.", declared);
        return QByteArray();
    }

    // A stream as long as it declares (every one this system writes) expands straight into its
    // result, with libdeflate's one-shot decoder kept per thread: it needs about a third fewer
    // instructions than zlib's streaming inflater, which on a short message spends most of its time
    // in its slow loop, and setting one up costs more than a short message. Any other stream goes
    // the careful way below.
    if (declared > 0) {
        struct Decompressor
        {
            libdeflate_decompressor *decoder = libdeflate_alloc_decompressor();
            ~Decompressor() { libdeflate_free_decompressor(decoder); }
        };
        static thread_local Decompressor quick;
        if (quick.decoder) {
            QByteArray exact(int(declared), Qt::Uninitialized);
            // No room for the actual size: the stream must fill the result exactly.
            if (libdeflate_zlib_decompress(quick.decoder, data + 4, size_t(size - 4), exact.data(), declared, nullptr)
                == LIBDEFLATE_SUCCESS)
                return exact;
        }
    }

    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return QByteArray();
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data + 4));
    stream.avail_in = uInt(size - 4);

    // One byte beyond the limit tells a stream that would grow too large. Growth is exact: QByteArray
    // would round a 16 MiB buffer up to 32 MiB.
    const size_t capacityLimit = size_t(limit) + 1;
    std::vector<char> out;
    size_t capacity = qBound<size_t>(1024, size_t(declared) + 1, capacityLimit);
    out.reserve(capacity);
    out.resize(capacity);
    int ret = Z_OK;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + stream.total_out);
        stream.avail_out = uInt(out.size() - stream.total_out);
        ret = inflate(&stream, Z_NO_FLUSH);
        if (ret == Z_STREAM_END || (ret != Z_OK && ret != Z_BUF_ERROR))
            break;
        if (stream.avail_out != 0) {
            // No progress possible: the input ended before the stream did.
            ret = Z_DATA_ERROR;
            break;
        }
        if (out.size() >= capacityLimit)
            break;
        capacity = qMin(out.size() * 2, capacityLimit);
        std::vector<char> larger;
        larger.reserve(capacity);
        larger.assign(out.begin(), out.end());
        larger.resize(capacity);
        out.swap(larger);
    }
    const uLong produced = stream.total_out;
    inflateEnd(&stream);
    if (produced > uLong(limit)) {
        qWarning("Decompressed data exceeds %d bytes.", limit);
        return QByteArray();
    }
    if (ret != Z_STREAM_END) {
        qWarning("Compressed data is corrupted.");
        return QByteArray();
    }
    return QByteArray(out.data(), int(produced));
}

// The chained XOR: c[i] = b[i] ^ key[i % 8] ^ c[i-1], c[-1] = 0.
void encipher(QByteArray &body, const QVector<char> &key)
{
    char previous = 0;
    for (int i = 0; i < body.size(); ++i) {
        body[i] = char(body.at(i) ^ key.at(i % 8) ^ previous);
        previous = body.at(i);
    }
}

// The inverse chain, from cipher bytes into plain bytes; plain may be cipher itself.
void decipher(const char *cipher, char *plain, int size, const QVector<char> &keyParts)
{
    char key[8];
    std::copy(keyParts.constBegin(), keyParts.constEnd(), key);
    char previous = 0;
    for (int i = 0; i < size; ++i) {
        const char cipherByte = cipher[i];
        plain[i] = char(cipherByte ^ key[i & 7] ^ previous);
        previous = cipherByte;
    }
}

// Deciphered bytes read as text end at the first zero byte.
QString utf8UpToZero(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QString();
    return QString::fromUtf8(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
}
} // namespace

QByteArray KvrCrypt::uncompressBounded(const QByteArray &data, int limit)
{
    return inflateBounded(data.constData(), data.size(), limit);
}

QByteArray KvrCrypt::fromBase64(const char *text, int size)
{
    // OpenSSL's block decoder reads whole groups of four and counts padding as zero bytes; it
    // trims white space at both ends and reads "=" inside the text differently from Qt. So it
    // takes only text that starts and ends inside the alphabet (or with padding) and has "=" in
    // the last two places only; anything it refuses, and everything else, Qt reads.
    const auto edge = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'
            || c == '=';
    };
    if (size > 0 && size % 4 == 0 && edge(text[0]) && edge(text[size - 1])
        && !std::memchr(text, '=', size_t(size - 2)) && (text[size - 2] != '=' || text[size - 1] == '=')) {
        QByteArray bytes(size / 4 * 3, Qt::Uninitialized);
        const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(bytes.data()),
                                            reinterpret_cast<const unsigned char *>(text), size);
        if (decoded >= 0) {
            const int padding = text[size - 1] != '=' ? 0 : text[size - 2] == '=' ? 2 : 1;
            bytes.truncate(decoded - padding);
            return bytes;
        }
    }
    return QByteArray::fromBase64(QByteArray::fromRawData(text, size));
}

KvrCrypt::KvrCrypt()
{
    seedGenerator();
}

KvrCrypt::KvrCrypt(quint64 key)
    : m_key(key)
{
    seedGenerator();
    splitKey();
}

KvrCrypt::~KvrCrypt() = default;

void KvrCrypt::setKey(quint64 key)
{
    m_key = key;
    splitKey();
}

void KvrCrypt::splitKey()
{
    m_keyParts.clear();
    m_keyParts.reserve(8);
    for (int i = 0; i < 8; ++i)
        m_keyParts.append(char((m_key >> (8 * i)) & 0xFF));
}

QByteArray KvrCrypt::encryptToByteArray(QByteArray plain)
{
    if (m_keyParts.isEmpty()) {
        qWarning("No key set.");
        m_lastError = ErrorNoKeySet;
        return QByteArray();
    }

    QByteArray data = plain;
    char flags = 0;
    if (m_compressionMode == CompressionAlways) {
        data = qCompress(data, 9);
        flags |= CryptFlagCompression;
    } else if (m_compressionMode == CompressionAuto) {
        QByteArray compressed = qCompress(data, 9);
        if (data.size() > compressed.size()) {
            data = compressed;
            flags |= CryptFlagCompression;
        }
    }

    QByteArray integrity;
    if (m_protectionMode == ProtectionChecksum) {
        flags |= CryptFlagChecksum;
        integrity.resize(2);
        qToBigEndian<quint16>(checksumOf(data.constData(), data.size()), integrity.data());
    } else if (m_protectionMode == ProtectionHash) {
        flags |= CryptFlagHash;
        integrity = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    }

    QByteArray body;
    body.reserve(1 + integrity.size() + data.size());
    body.append(leadByte());
    body.append(integrity);
    body.append(data);
    encipher(body, m_keyParts);

    QByteArray result;
    result.reserve(2 + body.size());
    result.append(CipherVersion);
    result.append(flags);
    result.append(body);
    m_lastError = ErrorNoError;
    return result;
}

QByteArray KvrCrypt::encryptToByteArray(const QString &plain)
{
    return encryptToByteArray(plain.toUtf8());
}

QString KvrCrypt::encryptToString(const QString &plain)
{
    return encryptToString(plain.toUtf8());
}

QString KvrCrypt::encryptToString(QByteArray plain)
{
    const QByteArray cipher = encryptToByteArray(plain);
    if (cipher.isEmpty())
        return QString();
    return QString::fromLatin1(cipher.toBase64());
}

QByteArray KvrCrypt::decryptToByteArray(QByteArray cipher)
{
    if (m_keyParts.isEmpty()) {
        qWarning("No key set.");
        m_lastError = ErrorNoKeySet;
        return QByteArray();
    }
    if (cipher.size() < 3)
        return QByteArray();
    if (cipher.at(0) != CipherVersion) {
        m_lastError = ErrorUnknownVersion;
        qWarning("Invalid version or not a cyphertext.");
        return QByteArray();
    }

    const char flags = cipher.at(1);
    // Deciphered in place (the array is this call's own copy); the version and flag bytes, the
    // lead byte and the integrity field are then skipped over, not cut off.
    QByteArray &body = cipher;
    char *const bytes = body.data();
    decipher(bytes + 2, bytes + 2, body.size() - 2, m_keyParts);
    int offset = 3; // version, flags, the lead byte

    if (flags & CryptFlagChecksum) {
        if (body.size() - offset < 2) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        const quint16 stored = qFromBigEndian<quint16>(body.constData() + offset);
        offset += 2;
        if (checksumOf(body.constData() + offset, body.size() - offset) != stored) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
    } else if (flags & CryptFlagHash) {
        if (body.size() - offset < 20) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        const QByteArray stored = body.mid(offset, 20);
        offset += 20;
        const QByteArray digest = QCryptographicHash::hash(
            QByteArray::fromRawData(body.constData() + offset, body.size() - offset), QCryptographicHash::Sha1);
        if (digest != stored) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
    }

    QByteArray data;
    if (flags & CryptFlagCompression) {
        data = inflateBounded(body.constData() + offset, body.size() - offset, MaxDecompressedSize);
        if (data.isNull()) {
            m_lastError = ErrorDecompressionFailed;
            return QByteArray();
        }
    } else {
        body.remove(0, offset);
        data = body;
    }

    m_lastError = ErrorNoError;
    return data;
}

QByteArray KvrCrypt::decryptToByteArray(const QString &cipher)
{
    const QByteArray text = cipher.toLatin1();
    return decryptToByteArray(fromBase64(text.constData(), text.size()));
}

QString KvrCrypt::decryptToString(const QString &cipher)
{
    return utf8UpToZero(decryptToByteArray(cipher));
}

QString KvrCrypt::decryptToString(QByteArray cipher)
{
    return utf8UpToZero(decryptToByteArray(cipher));
}
