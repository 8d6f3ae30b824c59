#pragma once

// Header only: the test side of the test modules (modules/journalmodule.h). Reads back, from the
// captured log (LogCapture.h, installed by the test), the calls the modules received.

#include "LogCapture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace testmodules {

struct Call
{
    QString module; // the module's tag: "echo", "echo_twin", "RemoteDesktop", "RdRender", "defaulta"...
    QString call;   // "create", "getModConfig", "setModRequest", "commandMod", "request", ...
    QString thread; // "main", a thread's name, or "other"
    QString detail; // commandMod: "<inLen> <reply|noreply> <outLen|nolen> <command JSON>"

    // The command JSON of a commandMod call.
    QJsonObject command() const
    {
        return QJsonDocument::fromJson(detail.section(QLatin1Char(' '), 3).toUtf8()).object();
    }
};

// Every call so far, in the order made; of one module when module is given.
inline QList<Call> calls(const QString &module = QString())
{
    const QString marker = QStringLiteral("testmod ");
    QStringList lines;
    {
        std::lock_guard<std::mutex> lock(logcapture::mutex());
        lines = logcapture::lines();
    }
    QList<Call> found;
    for (const QString &line : qAsConst(lines)) {
        const int at = line.indexOf(marker);
        if (at < 0)
            continue;
        const QString text = line.mid(at + marker.size());
        Call call {text.section(QLatin1Char('|'), 0, 0), text.section(QLatin1Char('|'), 1, 1),
                   text.section(QLatin1Char('|'), 2, 2), text.section(QLatin1Char('|'), 3)};
        if (module.isEmpty() || call.module == module)
            found.append(call);
    }
    return found;
}

// The names of one module's calls, in order.
inline QStringList callNames(const QString &module)
{
    QStringList names;
    for (const Call &call : calls(module))
        names.append(call.call);
    return names;
}

// The commands one module received whose "data"."cmd" is cmd (any, when empty).
inline QList<QJsonObject> commands(const QString &module, const QString &cmd = QString())
{
    QList<QJsonObject> found;
    for (const Call &call : calls(module)) {
        if (call.call != QLatin1String("commandMod"))
            continue;
        const QJsonObject command = call.command();
        if (cmd.isEmpty() || command.value(QStringLiteral("data")).toObject().value(QStringLiteral("cmd")).toString() == cmd)
            found.append(command);
    }
    return found;
}

} // namespace testmodules
