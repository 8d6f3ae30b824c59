// WebSocket fan-out of the program: Fonedesk2 from the build tree, with the web-server module in its
// mods folder, and 250 WebSocket clients on its port. One client sends
// {"command": "settings_list"}; the command API answers every bound listener, and the module sends
// that answer to each of its WebSocket clients. Measured from the send to each client's receipt,
// beside a one-thread Beast server in this process that sends the same frame to as many clients
// of its own, the rounds of the two interleaved. The server holds at most 256 WebSockets (half its
// 512 connections: the rest stays for plain requests), so the default stays below that.
//
//   bench_wsfanout [rounds, default 50] [clients, default 250] [client threads, default 2]
//
// The program inherits the environment: QT_LOGGING_RULES="*.debug=false" runs it without its debug
// log, which writes a line per client for every frame sent.

#include "benchhome.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr int kWarmUpRounds = 3;
constexpr auto kRoundTimeout = std::chrono::seconds(10);
// Between rounds, so that each starts from a quiet program (its log writer has a line per frame).
constexpr auto kPause = std::chrono::milliseconds(100);

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Where the digits of the last "user_data" member of a JSON text lie. The command API sends the
// member back as given, so it carries the round a frame answers.
bool roundDigits(std::string_view text, size_t &begin, size_t &end)
{
    size_t at = text.rfind("\"user_data\"");
    if (at == std::string_view::npos)
        return false;
    at += std::strlen("\"user_data\"");
    while (at < text.size() && (text[at] == ' ' || text[at] == ':'))
        ++at;
    if (at >= text.size() || text[at] != '"')
        return false;
    begin = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    end = at;
    return end > begin && end < text.size() && text[end] == '"';
}

int roundOf(std::string_view text)
{
    size_t begin = 0;
    size_t end = 0;
    if (!roundDigits(text, begin, end) || end - begin > 6)
        return -1;
    return std::stoi(std::string(text.substr(begin, end - begin)));
}

std::string command(int round)
{
    return "{\"command\": \"settings_list\", \"user_data\": \"" + std::to_string(round) + "\"}";
}

int greetingCode(const beast::flat_buffer &buffer)
{
    const std::string text = beast::buffers_to_string(buffer.data());
    return QJsonDocument::fromJson(QByteArray(text.data(), int(text.size())))
        .object()
        .value(QStringLiteral("code"))
        .toInt(-1);
}

// Raises the soft open-file limit to wanted (or as far as the hard limit lets it); the program
// started later inherits it. Returns the limit in force.
rlim_t raiseFileLimit(rlim_t wanted)
{
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= wanted)
        return limit.rlim_cur;
    const rlim_t soft = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    rlimit raised {soft, limit.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0)
        std::fprintf(stderr, "cannot raise the open-file limit from %llu to %llu: %s\n",
                     static_cast<unsigned long long>(limit.rlim_cur), static_cast<unsigned long long>(soft),
                     std::strerror(errno));
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < wanted)
        std::fprintf(stderr, "the open-file limit is %llu (hard limit %llu), below the %llu wanted\n",
                     static_cast<unsigned long long>(limit.rlim_cur), static_cast<unsigned long long>(limit.rlim_max),
                     static_cast<unsigned long long>(wanted));
    return limit.rlim_cur;
}

bool programRuns()
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (entry.at(0).isDigit() && stat.open(QIODevice::ReadOnly) && stat.readAll().contains("(Fonedesk2)"))
            return true;
    }
    return false;
}

// The program keeps one instance per user: a second one only reports the first and leaves. The
// program tests hold this machine-wide lock while theirs runs; so does the benchmark.
class ProgramSlot
{
public:
    ProgramSlot()
    {
        m_fd = ::open("/tmp/fonedesk2-program-tests.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            std::fprintf(stderr, "waiting for the program tests to end\n");
            ::flock(m_fd, LOCK_EX);
        }
    }
    ~ProgramSlot()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ProgramSlot(const ProgramSlot &) = delete;
    ProgramSlot &operator=(const ProgramSlot &) = delete;

    static bool waitUntilFree(std::chrono::seconds bound)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (programRuns()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return true;
    }

private:
    int m_fd = -1;
};

// Fonedesk2 as a child that dies with this process. Its standard output carries the port report;
// its standard error goes to a file in the benchmark's home.
class Program
{
public:
    ~Program() { stop(); }

    bool start(const QString &home)
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return false;
        const QByteArray binary = FONEDESK2_BIN;
        m_errors = home + QStringLiteral("/Fonedesk2.stderr");
        const QByteArray errors = QFile::encodeName(m_errors);
        // The web engine refuses to start as root inside its sandbox, and the program with it.
        if (geteuid() == 0)
            ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(1);
            dup2(out[1], STDOUT_FILENO);
            const int err = ::open(errors.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0)
                dup2(err, STDERR_FILENO);
            execl(binary.constData(), binary.constData(), static_cast<char *>(nullptr));
            _exit(127);
        }
        ::close(out[1]);
        m_out = out[0];
        return m_pid > 0;
    }

    // The port of the program's own report line, or 0 when none comes within the bound.
    int waitForPort(int msecs)
    {
        std::string lines;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(msecs);
        while (std::chrono::steady_clock::now() < end) {
            pollfd wait {m_out, POLLIN, 0};
            if (poll(&wait, 1, 200) <= 0)
                continue;
            char chunk[4096];
            const ssize_t got = ::read(m_out, chunk, sizeof chunk);
            if (got <= 0)
                break;
            lines.append(chunk, size_t(got));
            size_t newline;
            while ((newline = lines.find('\n')) != std::string::npos) {
                const QJsonObject report = QJsonDocument::fromJson(QByteArray(lines.data(), int(newline))).object();
                lines.erase(0, newline + 1);
                if (report.value(QStringLiteral("type")).toString() == QLatin1String("PORT_REPORT")
                    && report.value(QStringLiteral("pid")).toInt() == m_pid
                    && report.value(QStringLiteral("success")).toBool())
                    return report.value(QStringLiteral("port")).toInt();
                if (report.value(QStringLiteral("type")).toString() == QLatin1String("PORT_REPORT"))
                    std::fprintf(stderr, "the program reported another instance (pid %d)\n",
                                 report.value(QStringLiteral("pid")).toInt());
            }
        }
        std::fprintf(stderr, "no port report from the program; its standard error is in %s\n", qPrintable(m_errors));
        return 0;
    }

    bool running()
    {
        if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) != 0)
            m_pid = -1; // ended (and reaped): nothing left to stop
        return m_pid > 0;
    }

    // It ignores SIGTERM once its web server runs.
    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_out >= 0) {
            ::close(m_out);
            m_out = -1;
        }
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    QString m_errors;
};

class Fleet;

struct Client : std::enable_shared_from_this<Client>
{
    Client(asio::io_context &io, Fleet &fleet, int index)
        : ws(asio::make_strand(io))
        , fleet(fleet)
        , index(index)
    {
    }
    void read();

    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    Fleet &fleet;
    const int index;
};

// WebSocket clients of one server, on the client threads, and what each received in each round.
class Fleet
{
public:
    Fleet(asio::io_context &io, const char *name, int rounds)
        : m_io(io)
        , m_name(name)
        , m_rounds(rounds)
        , m_sentAt(size_t(rounds), 0)
    {
    }

    // Connects count clients one after another with the server's own page origin. With greeted, each
    // client's first frame must be the program's greeting with "code" 200.
    bool connect(int port, int count, bool greeted)
    {
        m_count = count;
        m_arrivals.reset(new std::atomic<std::int64_t>[size_t(m_rounds) * size_t(count)]());
        const std::string host = "127.0.0.1:" + std::to_string(port);
        const std::string origin = "http://" + host;
        const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), quint16(port));
        for (int i = 0; i < count; ++i) {
            auto client = std::make_shared<Client>(m_io, *this, i);
            beast::error_code ec;
            beast::get_lowest_layer(client->ws).socket().connect(endpoint, ec);
            if (!ec)
                beast::get_lowest_layer(client->ws).socket().set_option(tcp::no_delay(true), ec);
            client->ws.set_option(websocket::stream_base::decorator(
                [origin](websocket::request_type &request) { request.set(beast::http::field::origin, origin); }));
            if (!ec)
                client->ws.handshake(host, "/", ec);
            if (!ec && greeted) {
                client->ws.read(client->buffer, ec);
                if (!ec && greetingCode(client->buffer) != 200) {
                    std::fprintf(stderr, "%s: client %d was greeted with \"%s\"\n", m_name, i,
                                 beast::buffers_to_string(client->buffer.data()).c_str());
                    return false;
                }
                client->buffer.consume(client->buffer.size());
            }
            if (ec) {
                std::fprintf(stderr, "%s: client %d could not connect: %s\n", m_name, i, ec.message().c_str());
                return false;
            }
            m_clients.push_back(client);
        }
        for (const auto &client : m_clients)
            asio::post(client->ws.get_executor(), [client] { client->read(); });
        return true;
    }

    // Client 0 sends the command of round r; waits until every client has the answer, for at most
    // kRoundTimeout. False when some client did not get it.
    bool runRound(int round)
    {
        m_pending.store(m_count);
        m_current.store(round);
        auto text = std::make_shared<const std::string>(command(round));
        auto sender = m_clients.front();
        m_sentAt[size_t(round)] = nowNs();
        asio::post(sender->ws.get_executor(), [this, sender, text] {
            sender->ws.text(true);
            sender->ws.async_write(asio::buffer(*text), [this, sender, text](beast::error_code ec, size_t) {
                if (ec)
                    std::fprintf(stderr, "%s: the command was not sent: %s\n", m_name, ec.message().c_str());
            });
        });
        std::unique_lock<std::mutex> lock(m_lock);
        return m_done.wait_for(lock, kRoundTimeout, [this] { return m_pending.load() == 0; });
    }

    // On a client thread, as soon as a frame is read.
    void received(int client, std::string_view text, std::int64_t at)
    {
        const int round = roundOf(text);
        if (round < 0 || round >= m_rounds || text.find("settings_list") == std::string_view::npos)
            return;
        std::int64_t none = 0;
        if (!m_arrivals[size_t(round) * size_t(m_count) + size_t(client)].compare_exchange_strong(none, at)) {
            ++m_duplicates;
            return;
        }
        if (client == 0) {
            std::lock_guard<std::mutex> lock(m_frameLock);
            m_frame.assign(text);
        }
        if (round == m_current.load() && m_pending.fetch_sub(1) == 1) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_done.notify_all();
        }
    }

    void lost(const beast::error_code &ec)
    {
        if (m_lost.fetch_add(1) == 0 && !m_closing.load())
            std::fprintf(stderr, "%s: a client lost its connection: %s\n", m_name, ec.message().c_str());
    }

    // Send-to-receipt times of rounds [from, to) in milliseconds, each round's first receipt, its last
    // receipt minus its first, and the receipts that never came.
    void collect(int from, int to, std::vector<double> &latencies, std::vector<double> &firsts,
                 std::vector<double> &spreads, int &missing) const
    {
        for (int round = from; round < to; ++round) {
            std::int64_t first = 0;
            std::int64_t last = 0;
            for (int client = 0; client < m_count; ++client) {
                const std::int64_t at = m_arrivals[size_t(round) * size_t(m_count) + size_t(client)].load();
                if (at == 0) {
                    ++missing;
                    continue;
                }
                latencies.push_back(double(at - m_sentAt[size_t(round)]) / 1e6);
                first = first == 0 ? at : std::min(first, at);
                last = std::max(last, at);
            }
            if (first != 0) {
                firsts.push_back(double(first - m_sentAt[size_t(round)]) / 1e6);
                spreads.push_back(double(last - first) / 1e6);
            }
        }
    }

    std::string lastFrame() const
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        return m_frame;
    }
    int duplicates() const { return m_duplicates.load(); }
    int lostConnections() const { return m_lost.load(); }
    void closing() { m_closing.store(true); }

private:
    asio::io_context &m_io;
    const char *const m_name;
    const int m_rounds;
    int m_count = 0;
    std::vector<std::shared_ptr<Client>> m_clients;
    std::vector<std::int64_t> m_sentAt;
    std::unique_ptr<std::atomic<std::int64_t>[]> m_arrivals; // rounds × clients, 0 until received
    std::atomic<int> m_pending {0};
    std::atomic<int> m_current {-1};
    std::atomic<int> m_duplicates {0};
    std::atomic<int> m_lost {0};
    std::atomic<bool> m_closing {false};
    std::mutex m_lock;
    std::condition_variable m_done;
    mutable std::mutex m_frameLock;
    std::string m_frame;
};

void Client::read()
{
    auto self = shared_from_this();
    ws.async_read(buffer, [self](beast::error_code ec, size_t) {
        const std::int64_t at = nowNs();
        if (ec) {
            self->fleet.lost(ec);
            return;
        }
        const auto data = self->buffer.cdata();
        self->fleet.received(self->index, std::string_view(static_cast<const char *>(data.data()), data.size()), at);
        self->buffer.consume(self->buffer.size());
        self->read();
    });
}

// The reference: one thread, Beast, every connection upgraded, and each command answered by
// sending one frame to every connection. The frame is the program's own answer with the round of
// the command in its "user_data".
class ReferenceServer
{
public:
    explicit ReferenceServer(const std::string &frame)
    {
        size_t begin = 0;
        size_t end = 0;
        if (roundDigits(frame, begin, end)) {
            m_prefix = frame.substr(0, begin);
            m_suffix = frame.substr(end);
        }
    }
    ~ReferenceServer() { stop(); }

    bool start()
    {
        if (m_prefix.empty())
            return false;
        beast::error_code ec;
        const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        m_acceptor.open(endpoint.protocol(), ec);
        if (!ec)
            m_acceptor.bind(endpoint, ec);
        if (!ec)
            m_acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            std::fprintf(stderr, "the reference server cannot listen: %s\n", ec.message().c_str());
            return false;
        }
        m_port = m_acceptor.local_endpoint().port();
        accept();
        m_thread = std::thread([this] { m_io.run(); });
        return true;
    }

    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_io.stop();
        m_thread.join();
    }

    int port() const { return m_port; }

private:
    struct Session
    {
        explicit Session(tcp::socket socket)
            : ws(std::move(socket))
        {
            // One frame per message, as the program sends it: the clients read the same frames
            // from both servers (cut into 4 KiB frames, each message costs three sends and three
            // reads per client).
            ws.auto_fragment(false);
        }
        websocket::stream<tcp::socket> ws;
        beast::flat_buffer buffer;
        std::deque<std::shared_ptr<const std::string>> queue;
        bool open = false;
    };

    void accept()
    {
        m_acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec)
                return;
            socket.set_option(tcp::no_delay(true), ec);
            auto session = std::make_shared<Session>(std::move(socket));
            session->ws.async_accept([this, session](beast::error_code ec) {
                if (ec)
                    return;
                session->open = true;
                m_sessions.push_back(session);
                read(session);
            });
            accept();
        });
    }

    void read(const std::shared_ptr<Session> &session)
    {
        session->ws.async_read(session->buffer, [this, session](beast::error_code ec, size_t) {
            if (ec) {
                session->open = false;
                return;
            }
            const std::string text = beast::buffers_to_string(session->buffer.data());
            session->buffer.consume(session->buffer.size());
            const int round = roundOf(text);
            if (round >= 0)
                broadcast(std::make_shared<const std::string>(m_prefix + std::to_string(round) + m_suffix));
            read(session);
        });
    }

    void broadcast(const std::shared_ptr<const std::string> &frame)
    {
        for (const auto &session : m_sessions) {
            if (!session->open)
                continue;
            session->queue.push_back(frame);
            if (session->queue.size() == 1)
                write(session);
        }
    }

    void write(const std::shared_ptr<Session> &session)
    {
        session->ws.text(true);
        session->ws.async_write(asio::buffer(*session->queue.front()), [this, session](beast::error_code ec, size_t) {
            session->queue.pop_front();
            if (ec) {
                session->open = false;
                session->queue.clear();
                return;
            }
            if (!session->queue.empty())
                write(session);
        });
    }

    asio::io_context m_io {1};
    tcp::acceptor m_acceptor {m_io};
    std::vector<std::shared_ptr<Session>> m_sessions;
    std::string m_prefix;
    std::string m_suffix;
    std::thread m_thread;
    int m_port = 0;
};

// Waits until a new client of the program is greeted with "code" 200 (the main page is up).
bool waitUntilReady(int port, std::chrono::seconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string origin = "http://" + host;
    while (std::chrono::steady_clock::now() < end) {
        asio::io_context io;
        websocket::stream<tcp::socket> ws(io);
        beast::error_code ec;
        ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), quint16(port)), ec);
        ws.set_option(websocket::stream_base::decorator(
            [origin](websocket::request_type &request) { request.set(beast::http::field::origin, origin); }));
        if (!ec)
            ws.handshake(host, "/", ec);
        beast::flat_buffer buffer;
        if (!ec)
            ws.read(buffer, ec);
        if (!ec && greetingCode(buffer) == 200) {
            ws.close(websocket::close_code::normal, ec);
            return true;
        }
        if (!ec)
            ws.close(websocket::close_code::normal, ec);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::fprintf(stderr, "the program never greeted a client with \"code\" 200\n");
    return false;
}

struct Figures
{
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

Figures summarise(std::vector<double> values)
{
    Figures figures;
    if (values.empty())
        return figures;
    std::sort(values.begin(), values.end());
    const auto at = [&values](double q) {
        size_t index = size_t(std::ceil(q * double(values.size())));
        return values[std::min(index > 0 ? index - 1 : 0, values.size() - 1)];
    };
    figures.p50 = at(0.5);
    figures.p99 = at(0.99);
    figures.max = values.back();
    return figures;
}

void printRow(const char *what, const Figures &latency, const Figures &first, const Figures &spread)
{
    std::printf("%-22s %9.2f %9.2f %9.2f   %9.2f   %9.2f %9.2f\n", what, latency.p50, latency.p99, latency.max,
                first.p50, spread.p50, spread.max);
}

double ratio(double ours, double theirs)
{
    return theirs > 0 ? ours / theirs : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::BenchHome home(QDir::tempPath(), QStringLiteral("wsfanout"));
    if (!home.isValid())
        return 1;
    qputenv("QT_QUICK_BACKEND", "software");
    QCoreApplication app(argc, argv);
    bench::installQuietLog();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    int clients = argc > 2 ? std::max(2, std::atoi(argv[2])) : 250;
    const int threads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;

    // Each process holds a socket per client of each server it takes part in: here the program's
    // clients, the reference's clients and the reference's own ends.
    constexpr rlim_t kSpare = 256;
    const rlim_t limit = raiseFileLimit(rlim_t(clients) * 3 + kSpare);
    if (limit < rlim_t(clients) * 3 + kSpare) {
        clients = int((limit - std::min(limit, kSpare)) / 3);
        std::fprintf(stderr, "running with %d clients\n", clients);
        if (clients < 2)
            return 1;
    }

    ProgramSlot slot;
    if (!ProgramSlot::waitUntilFree(std::chrono::seconds(120))) {
        std::fprintf(stderr, "another Fonedesk2 runs on this machine\n");
        return 1;
    }
    Program program;
    if (!program.start(home.path()))
        return 1;
    const int port = program.waitForPort(60000);
    if (port <= 0 || !waitUntilReady(port, std::chrono::seconds(60)))
        return 1;

    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&io] { io.run(); });
    const auto finish = [&](int result) {
        work.reset();
        io.stop();
        for (std::thread &thread : pool)
            thread.join();
        return result;
    };

    const int total = kWarmUpRounds + rounds;
    Fleet ours(io, "webmod", total);
    if (!ours.connect(port, clients, true))
        return finish(1);
    for (int round = 0; round < kWarmUpRounds; ++round) {
        if (!ours.runRound(round))
            std::fprintf(stderr, "webmod: warm-up round %d incomplete\n", round);
        std::this_thread::sleep_for(kPause);
    }
    const std::string frame = ours.lastFrame();
    ReferenceServer reference(frame);
    if (!reference.start()) {
        std::fprintf(stderr, "no frame of the program to send (got \"%s\")\n", frame.c_str());
        return finish(1);
    }
    Fleet theirs(io, "Beast", total);
    if (!theirs.connect(reference.port(), clients, false))
        return finish(1);
    for (int round = 0; round < kWarmUpRounds; ++round) {
        theirs.runRound(round);
        std::this_thread::sleep_for(kPause);
    }

    int incomplete[2] = {0, 0};
    for (int round = kWarmUpRounds; round < total; ++round) {
        incomplete[0] += ours.runRound(round) ? 0 : 1;
        std::this_thread::sleep_for(kPause);
        incomplete[1] += theirs.runRound(round) ? 0 : 1;
        std::this_thread::sleep_for(kPause);
    }
    const bool programUp = program.running();
    ours.closing();
    theirs.closing();
    std::vector<double> latencies[2];
    std::vector<double> firsts[2];
    std::vector<double> spreads[2];
    int missing[2] = {0, 0};
    ours.collect(kWarmUpRounds, total, latencies[0], firsts[0], spreads[0], missing[0]);
    theirs.collect(kWarmUpRounds, total, latencies[1], firsts[1], spreads[1], missing[1]);
    Figures latency[2];
    Figures first[2];
    Figures spread[2];
    for (int i = 0; i < 2; ++i) {
        latency[i] = summarise(latencies[i]);
        first[i] = summarise(firsts[i]);
        spread[i] = summarise(spreads[i]);
    }

    std::printf("WebSocket fan-out: %d clients, %d rounds after %d warm-up rounds, %d client threads, "
                "frame of %zu bytes\n",
                clients, rounds, kWarmUpRounds, threads, frame.size());
    std::printf("%-22s %9s %9s %9s   %9s   %9s %9s\n", "ms from the send", "p50", "p99", "max", "first p50",
                "spread p50", "max");
    printRow("Fonedesk2 (webmod)", latency[0], first[0], spread[0]);
    printRow("one-thread Beast", latency[1], first[1], spread[1]);
    std::printf("%-22s %8.1fx %8.1fx %8.1fx   %8.1fx   %8.1fx %8.1fx   (webmod / Beast)\n", "",
                ratio(latency[0].p50, latency[1].p50), ratio(latency[0].p99, latency[1].p99),
                ratio(latency[0].max, latency[1].max), ratio(first[0].p50, first[1].p50),
                ratio(spread[0].p50, spread[1].p50), ratio(spread[0].max, spread[1].max));
    std::printf("(p50, p99, max: over every client's receipt of every round; first: a round's first receipt;\n"
                " spread: a round's last receipt minus its first)\n");
    const char *names[2] = {"webmod", "Beast"};
    const Fleet *fleets[2] = {&ours, &theirs};
    bool clean = programUp;
    for (int i = 0; i < 2; ++i) {
        if (missing[i] || incomplete[i] || fleets[i]->duplicates() || fleets[i]->lostConnections()) {
            std::printf("%s: %d receipts missing in %d incomplete rounds, %d duplicates, %d connections lost\n",
                        names[i], missing[i], incomplete[i], fleets[i]->duplicates(), fleets[i]->lostConnections());
            clean = false;
        }
    }
    if (!programUp)
        std::printf("the program ended during the run\n");

    const int result = finish(clean ? 0 : 1);
    reference.stop();
    program.stop();
    return result;
}
