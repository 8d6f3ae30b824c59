#pragma once

#include <QFile>

#include <memory>
#include <string>

class ServerConnection;
struct work_request;

// A file reply, on the server thread: the file must lie inside the reply's folder (links resolved),
// and is streamed in small pieces with its content type, entity tag, conditional and range answers.
class FileSender : public std::enable_shared_from_this<FileSender>
{
public:
    explicit FileSender(std::shared_ptr<ServerConnection> client);

    void start(const work_request &req);
    void cancel();

    // The path to serve, or empty when it does not lie inside root (or does not exist).
    static QString containedPath(const QString &root, const QString &path);

private:
    void send(std::string bytes);
    void sendChunk();
    void notFound();

    std::shared_ptr<ServerConnection> m_client;
    QFile m_file;
    qint64 m_remaining = 0;
    bool m_cancelled = false;
};
