#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Carries one asynchronous result (code, error, body) from a worker back to the thread this
// object lives on, runs the stored function there and then deletes itself.
class ThreadCallBack : public QObject
{
    Q_OBJECT

public:
    enum CallBackCode {
        CODE_OK = 0,
        CODE_CALL_RESULT_ERROR = 10001,
        CODE_NETWORK_ABNORMAL = 60000,
        CODE_RESULT_FORMAT_ERROR = 70000,
        CODE_OTHER_ERRORS = 99999,
    };
    Q_ENUM(CallBackCode)

    struct CodeDescription
    {
        CallBackCode code;
        const char *codeString;
        const char *message;
    };
    static const CodeDescription CodeDescriptions[5];

    explicit ThreadCallBack(bool autoDelete = true, QObject *parent = nullptr);

    std::function<void(QString, QString, QString)> fun;
    std::function<void(QString, QString, QStringList)> funArray;

    // The usual QML pattern: a new self-deleting object whose result calls `callback` with the
    // three texts on the main thread; a value that is not a function is skipped silently.
    static ThreadCallBack *forJsCallback(const QJSValue &callback);

    static QString getCodeString(CallBackCode code);
    static QString getCodeErrorString(CallBackCode code);

signals:
    void funSignal(QString code, QString error, QString body);
    void funArraySignal(QString code, QString error, QStringList list);

private slots:
    void funSlot(QString code, QString error, QString body);
    void funArraySlot(QString code, QString error, QStringList list);

private:
    bool autoDelete;
};
