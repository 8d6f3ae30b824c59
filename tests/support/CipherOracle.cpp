/*
 * Encrypts and decrypts byte arrays with a 64-bit key by a chained XOR, with a CRC over the
 * payload and optional zlib compression. encrypt() compresses, adds the checksum, then scrambles;
 * decrypt() undoes these steps in reverse and returns a null array on failure.
 */
#include "CipherOracle.h"

#include <QtEndian>

#include <zlib.h>

namespace CipherOracle {

// Works bit by bit, lowest bit first. Empty data gives 0, the complement of the starting 0xFFFF.
quint16 crc16Iso3309(const QByteArray &data)
{
    quint16 crc = 0xFFFF;
    for (char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    }
    return quint16(~crc);
}

// Puts the plain length before the zlib stream as four big-endian bytes: 5 bytes of input start
// with 00 00 00 05.
QByteArray qtCompressFraming(const QByteArray &plain)
{
    uLongf len = compressBound(uLong(plain.size()));
    QByteArray out(int(len) + 4, '\0');
    compress2(reinterpret_cast<Bytef *>(out.data() + 4), &len, reinterpret_cast<const Bytef *>(plain.constData()),
              uLong(plain.size()), 9);
    qToBigEndian<quint32>(quint32(plain.size()), out.data());
    out.truncate(int(len) + 4);
    return out;
}

namespace {
// Lowest byte first, repeating every 8: for key 0x0102030405060708, i = 0 and i = 8 both give
// 0x08.
char keyByte(quint64 key, int i)
{
    return char((key >> (8 * (i % 8))) & 0xFF);
}

QByteArray zlibExpand(const QByteArray &framed)
{
    if (framed.size() < 4)
        return QByteArray();
    uLongf len = qFromBigEndian<quint32>(framed.constData());
    QByteArray out(int(len), '\0');
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &len, reinterpret_cast<const Bytef *>(framed.constData() + 4),
                   uLong(framed.size() - 4))
        != Z_OK)
        return QByteArray();
    out.truncate(int(len));
    return out;
}
} // namespace

// Each byte also takes in the previous output byte. With that key, 41 42 becomes 49 0C: 41^08,
// then 42^07^49.
QByteArray xorChain(quint64 key, QByteArray body)
{
    char previous = 0;
    for (int i = 0; i < body.size(); ++i) {
        body[i] = char(body[i] ^ keyByte(key, i) ^ previous);
        previous = body[i];
    }
    return body;
}

// The chain runs over the scrambled bytes, so previous comes from body, not plain.
QByteArray unXorChain(quint64 key, const QByteArray &body)
{
    QByteArray plain(body.size(), '\0');
    char previous = 0;
    for (int i = 0; i < body.size(); ++i) {
        plain[i] = char(body[i] ^ keyByte(key, i) ^ previous);
        previous = body[i];
    }
    return plain;
}

QByteArray encrypt(quint64 key, const QByteArray &plain, quint8 lead, bool compress)
{
    const QByteArray data = compress ? qtCompressFraming(plain) : plain;
    QByteArray body;
    body.append(char(lead));
    const quint16 crc = crc16Iso3309(data);
    // The CRC covers the data as sent, after compression, so decrypt() can check it before
    // expanding.
    body.append(char(crc >> 8)).append(char(crc & 0xFF));
    body.append(data);
    return QByteArray("\x03", 1) + char(compress ? 0x03 : 0x02) + xorChain(key, body);
}

QByteArray decrypt(quint64 key, const QByteArray &cipher)
{
    if (cipher.size() < 3 || quint8(cipher.at(0)) != 0x03)
        return QByteArray();
    const quint8 flags = quint8(cipher.at(1));
    const QByteArray body = unXorChain(key, cipher.mid(2));
    if (!(flags & 0x02) || body.size() < 3)
        return QByteArray();
    const quint16 stored = quint16((quint8(body.at(1)) << 8) | quint8(body.at(2)));
    const QByteArray data = body.mid(3);
    if (crc16Iso3309(data) != stored)
        return QByteArray();
    // An empty message comes back empty but not null, which keeps it apart from a failure.
    if (!(flags & 0x01))
        return data.isNull() ? QByteArray("") : data;
    return zlibExpand(data);
}

} // namespace CipherOracle
