#pragma once

#include "containedfile.h"

#include <QString>

#include <memory>
#include <string>

class ServerConnection;
struct work_request;

// A file reply, on the server thread: the file must lie inside the reply's folder (links resolved,
// checked on the descriptor it is read from: see ContainedFile), and is streamed with its content
// type, entity tag, conditional and range answers. The header goes out with the file's first piece;
// the rest goes from the page cache to the socket (sendfile), or in small pieces where the file
// system cannot do that.
class FileSender : public std::enable_shared_from_this<FileSender>
{
public:
    explicit FileSender(std::shared_ptr<ServerConnection> client);

    void start(const work_request &req);
    void cancel();

private:
    void send(std::string bytes);
    void sendRest();
    void sendChunk();
    void sendFileSome();
    void fail(const QString &what, const QString &why);
    void notFound();
    void closeFile();

    std::shared_ptr<ServerConnection> m_client;
    ContainedFile::Descriptor m_file; // opened by ContainedFile, maybe shared with other replies
    int m_fd = -1; // its number while held
    QString m_path; // its real path, for the log
    qint64 m_offset = 0; // the file's next byte to send
    qint64 m_remaining = 0;
    bool m_zeroCopy = true;
    bool m_cancelled = false;
};
