#include "filesender.h"

#include "containedfile.h"
#include "serverconnection.h"
#include "workrequest.h"

#include <QDebug>

#include <boost/asio/post.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const qint64 kChunk = 64 * 1024;
// What one connection sends before the others have their turn on the server thread.
const qint64 kTurnBytes = 4 * 1024 * 1024;

// sendfile() has no way to say "no signal": a write to a peer that has gone raises SIGPIPE, which
// ends a host that does not ignore it. The server thread blocks it; the one it left pending is
// taken here, so that it is never delivered.
void dropPendingPipeSignal()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec now {0, 0};
    while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) { }
}

bool digitsOnly(const QByteArray &text)
{
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return !text.isEmpty() && text.size() <= 18;
}

// Up to length bytes of the file from offset: fewer only at its end; -1 on an error.
qint64 readAt(int fd, qint64 offset, char *into, qint64 length)
{
    errno = 0;
    qint64 done = 0;
    while (done < length) {
        const ssize_t read = ::pread(fd, into + done, size_t(length - done), off_t(offset + done));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return -1;
        if (read == 0)
            break;
        done += read;
    }
    return done;
}

QString readError()
{
    return errno ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("it is shorter than announced");
}

enum class RangeKind { Whole, Part, Unsatisfiable };

// As QByteArray::number(value, 16) writes it.
void appendHex(std::string &out, qint64 value)
{
    quint64 magnitude = quint64(value);
    if (value < 0) {
        out += '-';
        magnitude = 0 - magnitude;
    }
    char digits[16];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[magnitude % 16];
        magnitude /= 16;
    } while (magnitude != 0);
    while (count > 0)
        out += digits[--count];
}

// One "bytes=first-last" range (or a suffix "bytes=-n"); anything else asks for the whole file.
RangeKind parseRange(const QByteArray &header, qint64 size, qint64 *first, qint64 *last)
{
    const QByteArray value = header.trimmed();
    if (!value.startsWith("bytes=") || value.contains(','))
        return RangeKind::Whole;
    const QByteArray spec = value.mid(6).trimmed();
    const int dash = spec.indexOf('-');
    if (dash < 0)
        return RangeKind::Whole;
    const QByteArray from = spec.left(dash).trimmed();
    const QByteArray to = spec.mid(dash + 1).trimmed();
    if (from.isEmpty()) {
        if (!digitsOnly(to))
            return RangeKind::Whole;
        const qint64 suffix = to.toLongLong();
        if (suffix == 0 || size == 0)
            return RangeKind::Unsatisfiable;
        *first = qMax<qint64>(0, size - suffix);
        *last = size - 1;
        return RangeKind::Part;
    }
    if (!digitsOnly(from) || (!to.isEmpty() && !digitsOnly(to)))
        return RangeKind::Whole;
    *first = from.toLongLong();
    *last = to.isEmpty() ? size - 1 : qMin(to.toLongLong(), size - 1);
    if (!to.isEmpty() && to.toLongLong() < *first)
        return RangeKind::Whole;
    if (*first >= size)
        return RangeKind::Unsatisfiable;
    return RangeKind::Part;
}

} // namespace

FileSender::FileSender(std::shared_ptr<ServerConnection> client)
    : m_client(std::move(client))
{
}

void FileSender::start(const work_request &req)
{
    // A NUL ends the name where the file system (and text conversion) reads it: "a.js%00.png"
    // would serve "a.js".
    if (req.reply.body.contains('\0')) {
        qWarning().noquote() << "web server: file name with a NUL not served";
        notFound();
        return;
    }
    const QString path = QString::fromUtf8(req.reply.body);
    const ContainedFile::Opened opened = ContainedFile::open(QString::fromUtf8(req.reply.root), path);
    if (!opened.fd) {
        qWarning().noquote() << "web server: file" << path << "not served: missing or outside"
                             << QString::fromUtf8(req.reply.root);
        notFound();
        return;
    }
    m_file = opened.fd;
    m_fd = *m_file;
    m_path = opened.realPath;
    const qint64 size = opened.size;
    // Built in one string: this runs for every file reply.
    std::string etag;
    etag.reserve(36);
    etag += '"';
    appendHex(etag, opened.modifiedSecs);
    etag += '.';
    appendHex(etag, size);
    etag += '"';
    const HttpMessage &request = req.httpMessage;
    const bool closing = !m_client->m_keepAlive;
    const char *connection = closing ? "Connection: close\r\n" : "";

    const QByteArray ifNoneMatch = request.header("If-None-Match");
    if (!ifNoneMatch.isNull()
        && (ifNoneMatch.trimmed() == "*"
            || ifNoneMatch.contains(QByteArray::fromRawData(etag.data(), int(etag.size()))))) {
        send("HTTP/1.1 304 Not Modified\r\nEtag: " + etag + "\r\n" + connection + "\r\n");
        return;
    }

    qint64 first = 0;
    qint64 last = size - 1;
    const RangeKind range = request.hasHeader("Range") ? parseRange(request.header("Range"), size, &first, &last)
                                                         : RangeKind::Whole;
    std::string head;
    head.reserve(256);
    if (range == RangeKind::Unsatisfiable) {
        head.append("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */").append(std::to_string(size));
        head.append("\r\nContent-Length: 0\r\n").append(connection).append("\r\n");
        m_remaining = 0;
    } else {
        if (range == RangeKind::Whole) {
            first = 0;
            last = size - 1;
        }
        m_remaining = size == 0 ? 0 : last - first + 1;
        head.append(range == RangeKind::Part ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n");
        const QByteArray type = ContainedFile::contentType(m_path);
        head.append("Content-Type: ").append(type.constData(), size_t(type.size())).append("\r\nEtag: ");
        head.append(etag).append("\r\nAccept-Ranges: bytes\r\n");
        if (range == RangeKind::Part)
            head.append("Content-Range: bytes ")
                .append(std::to_string(first))
                .append(1, '-')
                .append(std::to_string(last))
                .append(1, '/')
                .append(std::to_string(size))
                .append("\r\n");
        head.append("Content-Length: ").append(std::to_string(m_remaining)).append("\r\n").append(connection);
        head.append("\r\n");
        m_offset = first;
        if (request.method == "HEAD")
            m_remaining = 0;
    }
    // A small file's kept bytes: the header and the bytes in one send, without a read of the file.
    if (m_remaining > 0 && opened.content.size() == size) {
        head.append(opened.content.constData() + m_offset, size_t(m_remaining));
        m_remaining = 0;
        const qint64 sent = m_client->sendNow(head.data(), head.size(), 0);
        if (sent == qint64(head.size())) {
            m_client->sendMoved();
            sendRest();
        } else {
            send(head.substr(size_t(qMax<qint64>(0, sent))));
        }
        return;
    }
    // The header at once, marked as followed by more, and then the file from the page cache: the
    // system sends them together and no byte of the file is copied here.
    if (m_remaining > 0 && m_zeroCopy) {
        // With more to follow.
        const qint64 sent = m_client->sendNow(head.data(), head.size(), MSG_MORE);
        if (sent == qint64(head.size())) {
            sendFileSome();
            return;
        }
        if (sent > 0) {
            send(head.substr(size_t(sent)));
            return;
        }
    }
    // The header and the file's first piece in one write: a small file is one write in all.
    std::string out = std::move(head);
    if (m_remaining > 0) {
        const qint64 piece = qMin(kChunk, m_remaining);
        out.resize(out.size() + static_cast<size_t>(piece));
        if (readAt(m_fd, m_offset, &out[out.size() - static_cast<size_t>(piece)], piece) != piece) {
            fail(QStringLiteral("reading"), readError());
            return;
        }
        m_offset += piece;
        m_remaining -= piece;
    }
    send(std::move(out));
}

// Writes bytes, then goes on with the rest of the file while any remains.
void FileSender::send(std::string bytes)
{
    auto self = shared_from_this();
    m_client->writeRaw(std::make_shared<std::string>(std::move(bytes)), [self](bool ok) {
        if (self->m_cancelled)
            return;
        if (ok)
            self->sendRest();
        else
            self->m_client->close();
    });
}

void FileSender::sendRest()
{
    if (m_remaining <= 0) {
        closeFile();
        m_client->replyFinished(true);
    } else if (m_zeroCopy) {
        sendFileSome();
    } else {
        sendChunk();
    }
}

void FileSender::sendChunk()
{
    std::string piece(static_cast<size_t>(qMin(kChunk, m_remaining)), '\0');
    const qint64 read = readAt(m_fd, m_offset, &piece[0], static_cast<qint64>(piece.size()));
    if (read <= 0) {
        fail(QStringLiteral("reading"), readError());
        return;
    }
    piece.resize(static_cast<size_t>(read));
    m_offset += read;
    m_remaining -= read;
    send(std::move(piece));
}

// As much as the socket takes now (and at most a turn's worth); then it waits until the socket
// takes more.
void FileSender::sendFileSome()
{
    auto &socket = m_client->socket();
    boost::system::error_code ec;
    if (!socket.native_non_blocking())
        socket.native_non_blocking(true, ec);
    if (ec || m_fd < 0) {
        m_zeroCopy = false;
        sendRest();
        return;
    }
    qint64 turn = kTurnBytes;
    while (m_remaining > 0 && turn > 0) {
        off_t offset = static_cast<off_t>(m_offset);
        const ssize_t sent
            = ::sendfile(socket.native_handle(), m_fd, &offset, static_cast<size_t>(qMin(m_remaining, turn)));
        if (sent > 0) {
            m_offset += sent;
            m_remaining -= sent;
            turn -= sent;
            m_client->sendMoved();
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        auto self = shared_from_this();
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_client->sendStarted();
            socket.async_wait(ServerConnection::tcp::socket::wait_write, [self](boost::system::error_code error) {
                if (self->m_cancelled)
                    return;
                self->m_client->sendEnded();
                if (error)
                    self->m_client->close();
                else
                    self->sendFileSome();
            });
            return;
        }
        if (sent < 0 && (errno == EPIPE || errno == ECONNRESET)) {
            // The client left, as it may at any time.
            if (errno == EPIPE)
                dropPendingPipeSignal();
            m_client->close();
            return;
        }
        if (sent < 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without it: the same bytes, read and written.
            m_zeroCopy = false;
            sendRest();
            return;
        }
        fail(QStringLiteral("sending"),
             sent == 0 ? QStringLiteral("it is shorter than announced") : QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    if (m_remaining <= 0) {
        sendRest();
        return;
    }
    auto self = shared_from_this();
    boost::asio::post(socket.get_executor(), [self] {
        if (!self->m_cancelled)
            self->sendFileSome();
    });
}

// Once the header is out, nothing but closing tells the client that the body is incomplete.
void FileSender::fail(const QString &what, const QString &why)
{
    qWarning().noquote() << "web server:" << what << m_path << "failed:" << why;
    m_client->close();
}

void FileSender::notFound()
{
    m_remaining = 0;
    send(ServerConnection::statusReply(404, "Content-Type: text/plain\r\n", "Not Found\n", !m_client->m_keepAlive));
}

void FileSender::cancel()
{
    m_cancelled = true;
    closeFile();
}

void FileSender::closeFile()
{
    m_file.reset();
    m_fd = -1;
}
