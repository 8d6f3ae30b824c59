#pragma once

#include <QtEndian>

#include <cstdint>

// The header at the start of a labelled file, byte for byte as stored. Multi-byte fields are
// big-endian on disk and held in host order in memory: FileEncryption converts them with the
// macros below when it writes or reads a header.
#pragma pack(push, 1)
struct EnFileHead
{
    char startMarker;             // 'd'
    int8_t level;                 // security level, low 8 bits of what was asked
    int8_t fileState;             // 1: the body is enciphered
    int8_t isEnLable;             // 1: labelled
    uint32_t offset;              // where the body starts: the header's size
    uint32_t chunkLength;         // Base64 length of the first chunk; 0 for an empty body
    uint32_t chunkCount;
    uint32_t lastChunkLength;     // Base64 length of the last chunk
    uint32_t enFileLength;        // Base64 length of the whole body
    char enFilePeo[50];           // the labeller's id, UTF-8, NUL-padded
    uint32_t exOffset;
    uint32_t exLength;
    char endMarker;               // 'e'
};
#pragma pack(pop)

static_assert(sizeof(EnFileHead) == 83, "a labelled file's header is 83 bytes");

constexpr char kEnFileStartMarker = 'd';
constexpr char kEnFileEndMarker = 'e';

// Host order to stored order and back; the same byte reversal on the little-endian hosts we run
// on, a no-op elsewhere.
#define UINT32_STOB(x) qToBigEndian<quint32>(x)
#define UINT32_BTOS(x) qFromBigEndian<quint32>(x)
#define UINT16_STOB(x) qToBigEndian<quint16>(x)
#define UINT16_BTOS(x) qFromBigEndian<quint16>(x)
