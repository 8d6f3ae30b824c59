#pragma once

#include <QByteArray>
#include <QtGlobal>

// The message cipher's stored format, written again from its description and independent of the
// program's own cipher, so that tests can make and read files the way another reader would:
// version 0x03, flag byte, then lead byte, big-endian CRC-16 (ISO 3309) and the data, chained-XORed
// with the key's bytes, least significant first.
namespace CipherOracle {

quint16 crc16Iso3309(const QByteArray &data);
// Qt's compressed framing: the plain length as 32-bit big-endian, then a zlib stream at level 9.
QByteArray qtCompressFraming(const QByteArray &plain);
// The chained XOR; it is its own inverse only for enciphering (deciphering chains on the input).
QByteArray xorChain(quint64 key, QByteArray body);
QByteArray unXorChain(quint64 key, const QByteArray &body);

QByteArray encrypt(quint64 key, const QByteArray &plain, quint8 lead, bool compress);
// The plain bytes, or a null array when the version, the length or the checksum is wrong.
QByteArray decrypt(quint64 key, const QByteArray &cipher);

} // namespace CipherOracle
