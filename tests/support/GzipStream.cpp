/*
 * Streams the start, a run of one byte and the end through one zlib deflate state, collecting the
 * output in a 64 KiB buffer that is reused, so only the compressed result grows.
 */
#include "GzipStream.h"

#include <zlib.h>

QByteArray gzipped(const QByteArray &start, char filler, qint64 inflated, const QByteArray &end)
{
    z_stream stream = {};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    const QByteArray fill(1 << 20, filler);
    QByteArray out;
    QByteArray buffer(1 << 16, '\0');
    const auto feed = [&](const char *bytes, qint64 length, int flush) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes));
        stream.avail_in = uInt(length);
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer.data());
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            out.append(buffer.constData(), buffer.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
    };
    feed(start.constData(), start.size(), Z_NO_FLUSH);
    // With 2.5 MiB to fill, the passes feed 1, 1 and 0.5 MiB; a remainder of zero or less feeds
    // none.
    for (qint64 left = inflated - start.size() - end.size(); left > 0; left -= fill.size())
        feed(fill.constData(), qMin<qint64>(left, fill.size()), Z_NO_FLUSH);
    feed(end.constData(), end.size(), Z_FINISH);
    deflateEnd(&stream);
    return out;
}
