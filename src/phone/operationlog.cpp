#include "phone/operationlog.h"

#include "common/workerthread.h"
#include "customized_version/customizedversion.h"
#include "libchatwire/kvrcrypt.h"

#include <QDate>
#include <QTime>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Seconds on a local calendar from a text in the pages' form "yyyy.MM.dd hh:mm:ss", or -1 when the
// text is not one. Read by hand: a QDateTime per record costs a time-zone look-up, and local texts
// compare as written without one.
qint64 localSeconds(const QString &text)
{
    if (text.size() != 19)
        return -1;
    int field[6] = {};
    const int starts[6] = {0, 5, 8, 11, 14, 17};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    const char separators[] = ".. ::"; // after the year, month, day, hour and minute
    for (int f = 0; f < 6; ++f) {
        for (int i = starts[f]; i < starts[f] + widths[f]; ++i) {
            const QChar c = text.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return -1;
            field[f] = field[f] * 10 + (c.unicode() - '0');
        }
        if (f < 5 && text.at(starts[f] + widths[f]) != QLatin1Char(separators[f]))
            return -1;
    }
    const QDate date(field[0], field[1], field[2]);
    const QTime time(field[3], field[4], field[5]);
    if (!date.isValid() || !time.isValid())
        return -1;
    return date.toJulianDay() * 86400 + time.msecsSinceStartOfDay() / 1000;
}

void logOpenFailure(const QFile &file)
{
    qDebug() << "Could not read  file:" << file.fileName() << "Error string:" << file.errorString();
}

// A bound that does not parse filters nothing, as if it were not given.
qint64 parsedBound(const QString &text)
{
    return text.isEmpty() ? -1 : localSeconds(text);
}

bool passes(const QJsonObject &record, const QString &user, const QString &IMS_Id,
            OperationLog::OPERATOR_INSTRUCTION instruction, const QString &operation_object,
            qint64 start, qint64 end)
{
    if (!user.isEmpty() && record.value(QLatin1String("user")).toString() != user)
        return false;
    if (!IMS_Id.isEmpty() && record.value(QLatin1String("IMS_Id")).toString() != IMS_Id)
        return false;
    if (instruction != OperationLog::OI_NULL && record.value(QLatin1String("oper_instr")).toInt() != instruction)
        return false;
    if (!operation_object.isEmpty() && record.value(QLatin1String("oper_obj")).toString() != operation_object)
        return false;
    if (start < 0 && end < 0)
        return true;
    // A record time that does not parse cannot be placed, so it fails every bound that is given.
    const qint64 time = localSeconds(record.value(QLatin1String("time")).toString());
    if (time < 0)
        return false;
    if (start >= 0 && time < start)
        return false;
    if (end >= 0 && end < time)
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

    const qint64 start = parsedBound(startTime);
    const qint64 end = parsedBound(endTime);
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
