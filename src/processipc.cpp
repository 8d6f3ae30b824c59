#include "processipc.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QSystemSemaphore>

#include <cstdio>
#include <unistd.h>

ProcessIpc::IPCLocker::IPCLocker()
    : m_semaphore(new QSystemSemaphore(QStringLiteral("Talivo_IPC1xxx"), 1, QSystemSemaphore::Open))
{
    if (!m_semaphore->acquire())
        qWarning() << "ProcessIpc: semaphore not acquired:" << m_semaphore->errorString();
}

ProcessIpc::IPCLocker::~IPCLocker()
{
    m_semaphore->release();
    delete m_semaphore;
}

QString ProcessIpc::reportFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/server_data.json");
}

void ProcessIpc::out(const QString &text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

void ProcessIpc::portReport(int port, bool success)
{
    IPCLocker locker;
    QJsonObject report;
    report.insert(QStringLiteral("type"), QStringLiteral("PORT_REPORT"));
    report.insert(QStringLiteral("port"), port);
    report.insert(QStringLiteral("success"), success);
    report.insert(QStringLiteral("pid"), static_cast<int>(::getpid()));
    report.insert(QStringLiteral("ppid"), static_cast<int>(::getppid()));
    const QByteArray text = QJsonDocument(report).toJson(QJsonDocument::Compact);
    out(QString::fromUtf8(text));

    QFile file(reportFilePath());
    if (file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        file.write(text);
}

void ProcessIpc::portReport()
{
    IPCLocker locker;
    QFile file(reportFilePath());
    if (!file.exists() || !file.open(QIODevice::ReadWrite))
        return;
    const QJsonDocument stored = QJsonDocument::fromJson(file.readAll());
    if (!stored.isObject()) {
        qWarning() << "ProcessIpc: the port report in" << file.fileName() << "is not a JSON object";
        return;
    }
    QJsonObject report = stored.object();
    report.remove(QStringLiteral("ppid"));
    report.insert(QStringLiteral("ppid"), static_cast<int>(::getppid()));
    const QByteArray text = QJsonDocument(report).toJson(QJsonDocument::Compact);
    out(QString::fromUtf8(text));
    file.resize(0);
    file.seek(0);
    file.write(text);
}

int ProcessIpc::getParentPid()
{
    IPCLocker locker;
    QFile file(reportFilePath());
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return -1;
    const QJsonDocument stored = QJsonDocument::fromJson(file.readAll());
    if (!stored.isObject())
        return -1;
    return stored.object().value(QStringLiteral("ppid")).toInt();
}

bool proecssIsRunning(const QString &name)
{
    const QString ownPid = QString::number(::getpid());
    const QByteArray wanted = QStringLiteral("(%1)").arg(name).toLocal8Bit();
    const QStringList entries
        = QDir(QStringLiteral("/proc")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &entry : entries) {
        if (entry == QLatin1String("self") || entry == QLatin1String("thread-self"))
            continue;
        if (QString::number(entry.toInt()) == ownPid)
            continue;
        QFile stat(QStringLiteral("%1/%2/stat").arg(QStringLiteral("/proc"), entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        QByteArray text = stat.readAll();
        const int zero = text.indexOf('\0');
        if (zero >= 0)
            text.truncate(zero);
        if (!text.contains(wanted))
            continue;
        const QList<QByteArray> fields = text.split(' ');
        qDebug() << "process for:" << name << "found;id=" << entry << "parent id=" << fields.value(3) << " "
                 << ::getppid();
        return true;
    }
    return false;
}
