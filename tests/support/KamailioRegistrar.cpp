/*
 * Generates the configuration of a kamailio process, supplies its program and arguments, and tells
 * when it can serve. The configuration is one fixed template whose placeholders writeConfig()
 * fills with the port, the domain, the module path and the parts that depend on the password. In
 * its routing, a REGISTER passes the checks and is then saved as a binding; other requests for
 * this proxy are looked up among those bindings and relayed, or answered 404.
 */
#include "KamailioRegistrar.h"

#include <QTcpSocket>

namespace {

// A text for a double-quoted string of the configuration language.
QString quoted(QString text)
{
    // Backslashes go first: the other way round, the backslash put before a quote would itself be
    // doubled. So a"b becomes "a\"b" with its outer quotes.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Each %NAME% is a placeholder for writeConfig(). The register checks stand before save(), so a
// check that exits leaves no binding behind. Bindings live in memory only (db_mode 0) and end with
// the process.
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
mpath="%MODULE_PATH%"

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
%MODULES%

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
%REGISTER_CHECKS%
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

// An empty password means no authentication; extraModules() and registerChecks() both test for
// that, and must agree.
KamailioRegistrar::KamailioRegistrar(const QString &password)
    : ServerProcess(QStringLiteral("KamailioRegistrar"), Transport::TcpAndUdp)
    , m_password(password)
{
}

QStringList KamailioRegistrar::extraModules() const
{
    QStringList modules;
    // The auth module provides pv_www_authenticate and www_challenge, which registerChecks()
    // writes under the same condition; kamailio refuses a configuration that calls functions of a
    // module it has not loaded.
    if (!m_password.isEmpty())
        modules << QStringLiteral("auth.so");
    return modules;
}

QStringList KamailioRegistrar::registerChecks() const
{
    // The forbidden user is tested first, so it gets its 403 with or without a password set, and
    // before any challenge.
    QStringList checks;
    checks << QStringLiteral("if ($fU == %1) {").arg(quoted(forbiddenUser()))
           << QStringLiteral("    sl_send_reply(\"403\", \"Forbidden\");") << QStringLiteral("    exit;")
           << QStringLiteral("}");
    if (!m_password.isEmpty()) {
        // A first REGISTER without credentials fails here and gets a challenge; the client repeats
        // it with a digest made from the password, passes, and goes on to save().
        checks << QStringLiteral("if (!pv_www_authenticate(\"$td\", %1, \"0\")) {").arg(quoted(m_password))
               << QStringLiteral("    www_challenge(\"$td\", \"0\");") << QStringLiteral("    exit;")
               << QStringLiteral("}");
    }
    return checks;
}

// Needs the port to be settled already, since it is written into the listen and alias lines.
bool KamailioRegistrar::writeConfig()
{
    QString text = QString::fromLatin1(kConfig);
    text.replace(QStringLiteral("%PORT%"), QString::number(port()));
    text.replace(QStringLiteral("%DOMAIN%"), domain());
    text.replace(QStringLiteral("%MODULE_PATH%"), QStringLiteral(FD_KAMAILIO_MODULES));
    QStringList modules;
    for (const QString &module : extraModules())
        modules << QStringLiteral("loadmodule ") + quoted(module);
    text.replace(QStringLiteral("%MODULES%"), modules.join(QLatin1Char('\n')));
    QStringList checks;
    for (const QString &line : registerChecks())
        checks << QStringLiteral("        ") + line;
    // Filled in last, so that a password containing text such as %PORT% is not itself taken for a
    // placeholder.
    text.replace(QStringLiteral("%REGISTER_CHECKS%"), checks.join(QLatin1Char('\n')));
    return writeFile(QStringLiteral("kamailio.cfg"), text.toUtf8());
}

QString KamailioRegistrar::program() const
{
    return QStringLiteral(FD_KAMAILIO_BIN);
}

// Reads the file writeConfig() wrote, so that has to exist first. The -m and -M values are
// megabytes: 64 of shared memory, 8 of private memory per process.
QStringList KamailioRegistrar::arguments() const
{
    // Foreground, logging to stderr, runtime files in our own folder: it needs nothing of the system's.
    return {QStringLiteral("-DD"), QStringLiteral("-E"),
            QStringLiteral("-f"),  filePath(QStringLiteral("kamailio.cfg")),
            QStringLiteral("-Y"),  folder(),
            QStringLiteral("-m"),  QStringLiteral("64"),
            QStringLiteral("-M"),  QStringLiteral("8")};
}

// Its sockets accept connections as soon as they are bound, long before its workers are forked,
// and a SIGTERM in between can leave it waiting for workers it never told to stop. A SIP answer
// over TCP comes from a worker forked after all the others.
bool KamailioRegistrar::isReady() const
{
    QTcpSocket probe;
    probe.connectToHost(host(), port());
    if (!probe.waitForConnected(1000))
        return false;
    const QString target = QStringLiteral("%1:%2").arg(host()).arg(port());
    const QString options = QStringLiteral("OPTIONS sip:%1;transport=tcp SIP/2.0\r\n"
                                           "Via: SIP/2.0/TCP %1;branch=z9hG4bK-fdready\r\n"
                                           "Max-Forwards: 70\r\n"
                                           "From: <sip:ready@%2>;tag=fdready\r\n"
                                           "To: <sip:%1>\r\n"
                                           "Call-ID: fdready@%1\r\n"
                                           "CSeq: 1 OPTIONS\r\n"
                                           "Content-Length: 0\r\n\r\n")
                                .arg(target, domain());
    probe.write(options.toLatin1());
    QByteArray answer;
    // Eight bytes are the length of "SIP/2.0 ", enough to recognise a status line, and they may
    // arrive in pieces. Whatever the status, an answer proves a worker is running; a second of
    // silence ends the wait.
    while (answer.size() < 8 && probe.waitForReadyRead(1000))
        answer += probe.readAll();
    return answer.startsWith("SIP/2.0 ");
}
