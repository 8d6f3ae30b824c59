#include "threadcallback.h"

const ThreadCallBack::CodeDescription ThreadCallBack::CodeDescriptions[5] = {
    {CODE_OK, "00000", "ok"},
    {CODE_CALL_RESULT_ERROR, "10001", "call result error"},
    {CODE_NETWORK_ABNORMAL, "60000", "The interface network is abnormal"},
    {CODE_RESULT_FORMAT_ERROR, "70000", "result fomat error"},
    {CODE_OTHER_ERRORS, "99999", "Other errors"},
};

namespace {
const ThreadCallBack::CodeDescription *findCode(ThreadCallBack::CallBackCode code)
{
    for (const auto &row : ThreadCallBack::CodeDescriptions) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}
} // namespace

ThreadCallBack::ThreadCallBack(bool autoDelete, QObject *parent)
    : QObject(parent)
    , autoDelete(autoDelete)
{
    // Queued even on the owning thread: the result is never handled inside the emitter's call.
    connect(this, &ThreadCallBack::funSignal, this, &ThreadCallBack::funSlot, Qt::QueuedConnection);
    connect(this, &ThreadCallBack::funArraySignal, this, &ThreadCallBack::funArraySlot, Qt::QueuedConnection);
}

ThreadCallBack *ThreadCallBack::forJsCallback(const QJSValue &callback)
{
    auto *callBack = new ThreadCallBack(true, nullptr);
    // An answer may come after the engine that made the function has gone (the pages end while a
    // worker still answers, at the program's end): the function is then undefined, and a copy of it
    // would reach into the freed engine. So it is called in place, and only while callable.
    callBack->fun = [function = QJSValue(callback)](QString code, QString error, QString body) mutable {
        if (function.isCallable())
            function.call(QJSValueList {QJSValue(code), QJSValue(error), QJSValue(body)});
    };
    return callBack;
}

QString ThreadCallBack::getCodeString(CallBackCode code)
{
    const CodeDescription *row = findCode(code);
    return row ? QString::fromLatin1(row->codeString) : QString();
}

QString ThreadCallBack::getCodeErrorString(CallBackCode code)
{
    const CodeDescription *row = findCode(code);
    return row ? QString::fromLatin1(row->message) : QString();
}

void ThreadCallBack::funSlot(QString code, QString error, QString body)
{
    if (fun)
        fun(code, error, body);
    if (autoDelete)
        deleteLater();
}

void ThreadCallBack::funArraySlot(QString code, QString error, QStringList list)
{
    if (funArray)
        funArray(code, error, list);
    if (autoDelete)
        deleteLater();
}
