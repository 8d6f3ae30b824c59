#include "SippScenario.h"

#include "KamailioRegistrar.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QUdpSocket>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>

namespace {

// An agent whose test aborts must not outlive it.
class ChildOfTest : public QProcess
{
protected:
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }
};

// Bound without sharing: a port that a socket bound for sharing holds (the SIP stacks' media) is
// in use for sipp too.
bool udpPortFree(QUdpSocket &udp, quint16 port)
{
    return udp.bind(QHostAddress(QHostAddress::LocalHost), port, QAbstractSocket::DontShareAddress);
}

// Whether a socket is bound at the port, read from the kernel's table without binding it.
bool udpPortBound(quint16 port)
{
    const QString local = QStringLiteral(":%1 ").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const char *table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() > 1 && (fields.at(1) + ' ').toUpper().endsWith(local.toLatin1()))
                return true;
        }
    }
    return false;
}

quint16 freeUdpPort()
{
    QUdpSocket udp;
    return udpPortFree(udp, 0) ? udp.localPort() : 0;
}

// sipp binds its audio echo at the media port and its video echo two above it, and ends at once
// when either is taken: on a busy machine the one above is often some other stream's.
quint16 freeMediaPort()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QUdpSocket audio, video;
        if (!udpPortFree(audio, 0))
            return 0;
        const quint16 port = audio.localPort();
        if (port <= 65533 && udpPortFree(video, port + 2))
            return port;
    }
    return 0;
}

QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// One REGISTER of the agent's user with its contact at the port [$cport], where a second agent
// answers; the second one answers the registrar's challenge.
QString registerRequest(int cseq)
{
    return QStringLiteral(R"(<send retrans="500"><![CDATA[
REGISTER sip:[$domain] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:[service]@[$domain]>;tag=[call_number]
To: <sip:[service]@[$domain]>
Call-ID: [call_id]
CSeq: %1 REGISTER
Contact: <sip:[service]@[local_ip]:[$cport]>
%2Expires: 120
Max-Forwards: 70
Content-Length: 0

]]></send>
)")
        .arg(QString::number(cseq), cseq > 1 ? QStringLiteral("[authentication]\n") : QString());
}

} // namespace

QString SippScenario::registration()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"register\">\n"
                          "<Global variables=\"domain,cport\"/>\n")
        + registerRequest(1) + QStringLiteral("<recv response=\"401\" auth=\"true\"/>\n") + registerRequest(2)
        + QStringLiteral("<recv response=\"200\"/>\n</scenario>\n");
}

SippScenario::SippScenario(const QString &scenarioXml)
    : m_xml(scenarioXml)
{
}

SippScenario::~SippScenario()
{
    stop();
}

bool SippScenario::start(const KamailioRegistrar &registrar, const QList<QPair<QString, QString>> &variables)
{
    if (m_process || !m_dir.isValid())
        return false;
    QFile file(m_dir.filePath(QStringLiteral("scenario.xml")));
    if (!file.open(QIODevice::WriteOnly) || file.write(m_xml.toUtf8()) <= 0)
        return false;
    file.close();
    // A port found free may be taken before sipp binds it, and sipp then ends at once: new ports.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!launch(registrar, file.fileName(), variables))
            return false;
        if (m_process->state() != QProcess::NotRunning || !m_output.contains(QLatin1String("Unable to bind")))
            return true;
        qWarning().noquote() << "SippScenario: a port was taken before sipp bound it; new ports";
    }
    return false;
}

bool SippScenario::launch(const KamailioRegistrar &registrar, const QString &scenario,
                          const QList<QPair<QString, QString>> &variables)
{
    m_process.reset();
    m_output.clear();
    m_port = freeUdpPort();
    const quint16 mediaPort = freeMediaPort();
    if (m_port == 0 || mediaPort == 0)
        return false;
    QStringList args {registrar.host() + QLatin1Char(':') + QString::number(registrar.port()),
                      QStringLiteral("-sf"),
                      scenario,
                      QStringLiteral("-i"),
                      QStringLiteral("127.0.0.1"),
                      QStringLiteral("-mi"),
                      QStringLiteral("127.0.0.1"),
                      QStringLiteral("-p"),
                      QString::number(m_port),
                      QStringLiteral("-mp"),
                      QString::number(mediaPort),
                      QStringLiteral("-s"),
                      service(),
                      QStringLiteral("-set"),
                      QStringLiteral("domain"),
                      registrar.domain(),
                      QStringLiteral("-m"),
                      QStringLiteral("1"),
                      QStringLiteral("-l"),
                      QStringLiteral("1"),
                      QStringLiteral("-nostdin"),
                      QStringLiteral("-aa"),
                      QStringLiteral("-timeout"),
                      QStringLiteral("60s"),
                      QStringLiteral("-timeout_error"),
                      QStringLiteral("-trace_msg"),
                      QStringLiteral("-message_file"),
                      m_dir.filePath(QStringLiteral("messages.log")),
                      QStringLiteral("-trace_err"),
                      QStringLiteral("-error_file"),
                      m_dir.filePath(QStringLiteral("errors.log"))};
    if (!registrar.password().isEmpty())
        args << QStringLiteral("-au") << service() << QStringLiteral("-ap") << registrar.password();
    for (const auto &v : variables)
        args << QStringLiteral("-set") << v.first << v.second;
    m_process = std::make_unique<ChildOfTest>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setWorkingDirectory(m_dir.path());
    m_process->start(QStringLiteral("sipp"), args);
    if (!m_process->waitForStarted(10000)) {
        qWarning() << "SippScenario: cannot start sipp";
        m_process.reset();
        return false;
    }
    // Until sipp has bound its port, the next agent started could be given the same one.
    QElapsedTimer waited;
    waited.start();
    while (!udpPortBound(m_port) && waited.elapsed() < 10000) {
        if (m_process->waitForFinished(20)) {
            m_output += QString::fromLocal8Bit(m_process->readAll());
            break;
        }
    }
    return true;
}

bool SippScenario::finished(int timeoutMs)
{
    if (!m_process)
        return false;
    if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(timeoutMs))
        return false;
    m_output += QString::fromLocal8Bit(m_process->readAll());
    return m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
}

void SippScenario::stop()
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
    m_output += QString::fromLocal8Bit(m_process->readAll());
    m_process.reset();
}

QString SippScenario::messages() const
{
    return readFile(m_dir.filePath(QStringLiteral("messages.log")));
}

QString SippScenario::log() const
{
    return readFile(m_dir.filePath(QStringLiteral("errors.log"))) + m_output.right(4000);
}
