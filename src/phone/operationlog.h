#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>

#include <memory>

class WorkerThread;

// The local, append-only log of user operations shown by the operation-log page. Every record is
// a JSON object enciphered on its own and stored as Base64 followed by ";" in
// "operation_log.data"; appends run on the caller's thread, queries on a worker of their own.
class OperationLog : public QObject
{
    Q_OBJECT
public:
    enum OPERATOR_INSTRUCTION {
        OI_NULL = 0,
        OI_REGISTER = 1,
        OI_CALL = 2,
        OI_CALLED = 3,
        OI_SET_TRANSFER = 4,
        OI_CANCEL_TRANSFER = 5,
    };
    Q_ENUM(OPERATOR_INSTRUCTION)

    // What the key is when installConfig.ini sets no "OPERATION_LOG_KEY"; files written before the
    // setting existed were enciphered with it.
    static constexpr quint64 DefaultKey = 31846013ULL;

    explicit OperationLog(QObject *parent = nullptr);
    ~OperationLog() override;

    // 1 when the whole record reached the file; 0 when the file is gone, cannot be opened or took
    // fewer bytes than the record has.
    Q_INVOKABLE int addOperationLog(const QString &user, const QString &IMS_Id, const QString &time,
                                    OPERATOR_INSTRUCTION instruction, const QString &operation_object);
    // Returns at once; the records that pass the filters arrive as operationLogChanged. Queries run
    // one at a time, in the order they were asked for.
    Q_INVOKABLE void selectOperationLog(const QString &user, const QString &IMS_Id, const QString &startTime,
                                        const QString &endTime, OPERATOR_INSTRUCTION instruction,
                                        const QString &operation_object);

    // The query itself, on the calling thread: 1 when the file was read and the signal emitted, 0
    // when the file is missing or cannot be opened (no signal).
    int loadAperationLog(const QString &user, const QString &IMS_Id, const QString &startTime,
                         const QString &endTime, OPERATOR_INSTRUCTION instruction, const QString &operation_object);

    QString filePath() const { return m_filePath; }
    // The key of this installation: "OPERATION_LOG_KEY" of installConfig.ini, else DefaultKey.
    static quint64 installationKey();

signals:
    void operationLogChanged(const QJsonArray &jsonArray);

private:
    const QString m_filePath;
    const quint64 m_key;
    // Started by the first query; stopped (and joined) before the object goes.
    std::unique_ptr<WorkerThread> m_worker;
};
