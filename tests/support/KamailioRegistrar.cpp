#include "KamailioRegistrar.h"

#include <QDebug>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>

namespace {

constexpr int kStartTimeoutMs = 10000;

// A registrar whose test aborts (a sanitizer report, a crash) must not outlive it: it would keep
// its port and workers until someone finds it.
class ChildOfTest : public QProcess
{
protected:
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }
};

// A port free for both UDP and TCP on loopback, as the kernel picked it.
quint16 freeSipPort()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTcpServer tcp;
        if (!tcp.listen(QHostAddress::LocalHost, 0))
            continue;
        QUdpSocket udp;
        if (udp.bind(QHostAddress::LocalHost, tcp.serverPort()))
            return tcp.serverPort();
    }
    return 0;
}

const char *const kConfig = R"(#!KAMAILIO
debug=1
log_stderror=yes
children=2
tcp_children=2
auto_aliases=no
listen=udp:127.0.0.1:%PORT%
listen=tcp:127.0.0.1:%PORT%
alias="%DOMAIN%"
alias="127.0.0.1:%PORT%"
mpath="%MODULES%"

loadmodule "tm.so"
loadmodule "sl.so"
loadmodule "rr.so"
loadmodule "pv.so"
loadmodule "maxfwd.so"
loadmodule "textops.so"
loadmodule "siputils.so"
loadmodule "xlog.so"
loadmodule "usrloc.so"
loadmodule "registrar.so"
%AUTH_MODULE%

modparam("usrloc", "db_mode", 0)
modparam("registrar", "gruu_enabled", 1)

request_route {
    if (!mf_process_maxfwd_header("10")) {
        sl_send_reply("483", "Too Many Hops");
        exit;
    }
    if (has_totag()) {
        if (loose_route()) {
            route(RELAY);
        }
        if (is_method("ACK") && !t_check_trans()) {
            exit;
        }
        # in-dialog requests addressed to a registered contact's GRUU at this proxy
        if (uri == myself && !lookup("location")) {
            sl_send_reply("404", "Not Found");
            exit;
        }
        route(RELAY);
    }
    if (is_method("CANCEL")) {
        if (t_check_trans()) {
            route(RELAY);
        }
        exit;
    }
    t_check_trans();
    if (is_method("REGISTER")) {
        if ($fU == "1403") {
            sl_send_reply("403", "Forbidden");
            exit;
        }
%AUTH_CHECK%
        if (!save("location")) {
            sl_reply_error();
        }
        exit;
    }
    if (is_method("INVITE|SUBSCRIBE|REFER")) {
        record_route();
    }
    if (uri == myself && !lookup("location")) {
        sl_send_reply("404", "Not Found");
        exit;
    }
    route(RELAY);
}

route[RELAY] {
    if (!t_relay()) {
        sl_reply_error();
    }
    exit;
}
)";

} // namespace

KamailioRegistrar::KamailioRegistrar(const QString &password)
    : m_password(password)
{
}

KamailioRegistrar::~KamailioRegistrar()
{
    stop();
}

bool KamailioRegistrar::writeConfig()
{
    QString text = QString::fromLatin1(kConfig);
    text.replace(QStringLiteral("%PORT%"), QString::number(m_port));
    text.replace(QStringLiteral("%DOMAIN%"), domain());
    text.replace(QStringLiteral("%MODULES%"), QStringLiteral(FD_KAMAILIO_MODULES));
    if (m_password.isEmpty()) {
        text.replace(QStringLiteral("%AUTH_MODULE%"), QString());
        text.replace(QStringLiteral("%AUTH_CHECK%"), QString());
    } else {
        QString quoted = m_password;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        text.replace(QStringLiteral("%AUTH_MODULE%"), QStringLiteral("loadmodule \"auth.so\""));
        text.replace(QStringLiteral("%AUTH_CHECK%"),
                     QStringLiteral("        if (!pv_www_authenticate(\"$td\", \"%1\", \"0\")) {\n"
                                    "            www_challenge(\"$td\", \"0\");\n"
                                    "            exit;\n"
                                    "        }")
                         .arg(quoted));
    }
    QFile file(m_dir.filePath(QStringLiteral("kamailio.cfg")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text.toUtf8()) > 0;
}

bool KamailioRegistrar::start()
{
    if (m_process)
        return true;
    if (!m_dir.isValid())
        return false;
    m_port = freeSipPort();
    if (m_port == 0 || !writeConfig())
        return false;
    m_process = std::make_unique<ChildOfTest>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setWorkingDirectory(m_dir.path());
    // Foreground, logging to stderr, runtime files in our own folder: it needs nothing of the system's.
    m_process->start(QStringLiteral(FD_KAMAILIO_BIN),
                     {QStringLiteral("-DD"), QStringLiteral("-E"), QStringLiteral("-f"),
                      m_dir.filePath(QStringLiteral("kamailio.cfg")), QStringLiteral("-Y"), m_dir.path(),
                      QStringLiteral("-m"), QStringLiteral("64"), QStringLiteral("-M"), QStringLiteral("8")});
    if (!m_process->waitForStarted(kStartTimeoutMs)) {
        qWarning() << "KamailioRegistrar: cannot start" << FD_KAMAILIO_BIN;
        m_process.reset();
        return false;
    }
    const bool up = QTest::qWaitFor(
        [this] {
            if (m_process->state() != QProcess::Running)
                return true;
            QTcpSocket probe;
            probe.connectToHost(host(), m_port);
            return probe.waitForConnected(100);
        },
        kStartTimeoutMs);
    if (!up || m_process->state() != QProcess::Running) {
        qWarning().noquote() << "KamailioRegistrar: did not start on port" << m_port << "\n" << log();
        stop();
        return false;
    }
    return true;
}

void KamailioRegistrar::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_process->processId()), SIGTERM);
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

QString KamailioRegistrar::log() const
{
    return m_process ? QString::fromLocal8Bit(m_process->readAll()) : QString();
}
