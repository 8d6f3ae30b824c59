#pragma once

#include <QByteArray>

#include <atomic>
#include <thread>

// A hostile server on 127.0.0.1 that runs on a thread of its own: it reads each request (head, and
// a body of the length it announces), sends head, start and then bytes without end, as fast as the
// client's side of the connection takes them, until the client closes it. Unlike a server on the
// test's thread, the client's event loop does not set its pace. One connection at a time.
class FloodingHttpServer
{
public:
    // head: status line and header fields, with the blank line.
    explicit FloodingHttpServer(const QByteArray &head, const QByteArray &start = QByteArray());
    // Stops the thread and closes every socket.
    ~FloodingHttpServer();
    FloodingHttpServer(const FloodingHttpServer &) = delete;
    FloodingHttpServer &operator=(const FloodingHttpServer &) = delete;

    bool listen();
    quint16 port() const { return m_port; }
    qint64 bytesSent() const { return m_sent.load(); }

private:
    void run();
    void serve(int connection);

    const QByteArray m_head;
    const QByteArray m_start;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop {false};
    std::atomic<qint64> m_sent {0};
    std::thread m_thread;
};
