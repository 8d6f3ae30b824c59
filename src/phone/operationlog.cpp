#include "phone/operationlog.h"

#include "common/workerthread.h"
#include "customized_version/customizedversion.h"
#include "libchatwire/kvrcrypt.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace {
const char kTimeFormat[] = "yyyy.MM.dd hh:mm:ss";

void logOpenFailure(const QFile &file)
{
    qDebug() << "Could not read  file:" << file.fileName() << "Error string:" << file.errorString();
}

// A bound that does not parse filters nothing, as if it were not given.
QDateTime parsedBound(const QString &text)
{
    return text.isEmpty() ? QDateTime() : QDateTime::fromString(text, QLatin1String(kTimeFormat));
}

bool passes(const QJsonObject &record, const QString &user, const QString &IMS_Id,
            OperationLog::OPERATOR_INSTRUCTION instruction, const QString &operation_object,
            const QDateTime &start, const QDateTime &end)
{
    if (!user.isEmpty() && record.value(QLatin1String("user")).toString() != user)
        return false;
    if (!IMS_Id.isEmpty() && record.value(QLatin1String("IMS_Id")).toString() != IMS_Id)
        return false;
    if (instruction != OperationLog::OI_NULL && record.value(QLatin1String("oper_instr")).toInt() != instruction)
        return false;
    if (!operation_object.isEmpty() && record.value(QLatin1String("oper_obj")).toString() != operation_object)
        return false;
    if (!start.isValid() && !end.isValid())
        return true;
    // A record time that does not parse cannot be placed, so it fails every bound that is given.
    const QDateTime time = QDateTime::fromString(record.value(QLatin1String("time")).toString(),
                                                 QLatin1String(kTimeFormat));
    if (!time.isValid())
        return false;
    if (start.isValid() && time < start)
        return false;
    if (end.isValid() && end < time)
        return false;
    return true;
}
} // namespace

quint64 OperationLog::installationKey()
{
    const QVariant value = CustomizedVersion::installSetting(QStringLiteral("OPERATION_LOG_KEY"));
    if (!value.isValid())
        return DefaultKey;
    bool ok = false;
    const quint64 key = value.toString().trimmed().toULongLong(&ok, 0);
    if (!ok) {
        qWarning() << "OPERATION_LOG_KEY of installConfig.ini is not a number; the built-in key applies";
        return DefaultKey;
    }
    return key;
}

OperationLog::OperationLog(QObject *parent)
    : QObject(parent)
    , m_filePath(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                 + QStringLiteral("/operation_log.data"))
    , m_key(installationKey())
{
    qDebug() << "OperationLog";
    if (QFile::exists(m_filePath))
        return;
    // Created owner-only from the start: the records are only as private as the file's mode, the
    // key being a setting anyone who can read the installation can read too.
    const QByteArray path = QFile::encodeName(m_filePath);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        qDebug() << "Could not read  file:" << m_filePath << "Error string:" << qt_error_string(errno);
        return;
    }
    ::close(fd);
}

OperationLog::~OperationLog()
{
    // A running query still uses this object and emits from it: it ends before the object does.
    if (m_worker)
        m_worker->stop();
}

int OperationLog::addOperationLog(const QString &user, const QString &IMS_Id, const QString &time,
                                  OPERATOR_INSTRUCTION instruction, const QString &operation_object)
{
    // Only construction makes the file: a log someone removed stays removed.
    if (!QFile::exists(m_filePath))
        return 0;
    QFile file(m_filePath);
    // Unbuffered, so that the write's count is what reached the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        logOpenFailure(file);
        return 0;
    }
    QJsonObject record;
    record.insert(QStringLiteral("user"), user);
    record.insert(QStringLiteral("IMS_Id"), IMS_Id);
    record.insert(QStringLiteral("time"), time);
    record.insert(QStringLiteral("oper_instr"), int(instruction));
    record.insert(QStringLiteral("oper_obj"), operation_object);
    // The trailing comma is part of the stored plaintext: readers of the format rely on it.
    const QByteArray plain = QJsonDocument(record).toJson(QJsonDocument::Compact) + ',';
    qDebug() << " data len :" << plain.size();

    KvrCrypt crypt(m_key);
    const QByteArray bytes = crypt.encryptToByteArray(plain).toBase64() + ';';
    const qint64 before = file.size();
    const qint64 written = file.write(bytes);
    if (written != bytes.size()) {
        qWarning() << "Operation log record not written whole:" << written << "of" << bytes.size() << "bytes,"
                   << file.errorString();
        // A piece of a record without its ";" would fuse with the next one and cost both.
        if (written > 0 && !file.resize(before))
            qWarning() << "Cannot cut the partial record off the operation log:" << file.errorString();
        return 0;
    }
    return 1;
}

void OperationLog::selectOperationLog(const QString &user, const QString &IMS_Id, const QString &startTime,
                                      const QString &endTime, OPERATOR_INSTRUCTION instruction,
                                      const QString &operation_object)
{
    if (!m_worker)
        m_worker = std::make_unique<WorkerThread>(QStringLiteral("OperationLog"));
    m_worker->post([this, user, IMS_Id, startTime, endTime, instruction, operation_object] {
        loadAperationLog(user, IMS_Id, startTime, endTime, instruction, operation_object);
    });
}

int OperationLog::loadAperationLog(const QString &user, const QString &IMS_Id, const QString &startTime,
                                   const QString &endTime, OPERATOR_INSTRUCTION instruction,
                                   const QString &operation_object)
{
    if (!QFile::exists(m_filePath))
        return 0;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        logOpenFailure(file);
        return 0;
    }
    const QByteArray content = file.readAll();
    file.close();

    const QDateTime start = parsedBound(startTime);
    const QDateTime end = parsedBound(endTime);
    KvrCrypt crypt(m_key);
    QJsonArray result;
    int stored = 0;
    int unreadable = 0;
    for (const QByteArray &piece : content.split(';')) {
        if (piece.isEmpty())
            continue;
        ++stored;
        // A record cut short, altered or written under another key fails the cipher's checks and
        // is skipped; the others still count.
        QByteArray plain = crypt.decryptToByteArray(QByteArray::fromBase64(piece));
        if (plain.endsWith(','))
            plain.chop(1);
        // Each record is read on its own, so that one odd plaintext cannot blank the whole page.
        const QJsonDocument doc = QJsonDocument::fromJson(plain);
        if (!doc.isObject()) {
            ++unreadable;
            continue;
        }
        const QJsonObject record = doc.object();
        if (passes(record, user, IMS_Id, instruction, operation_object, start, end))
            result.append(record);
    }
    if (unreadable)
        qWarning() << "Operation log:" << unreadable << "of" << stored << "records unreadable";
    qDebug() << "loadAperationLog" << __LINE__ << " operation log changed :" << result.size() << "of" << stored
             << "records";
    emit operationLogChanged(result);
    return 1;
}
