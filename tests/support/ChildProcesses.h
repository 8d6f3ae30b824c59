#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

// Header only: the running children of a process, as /proc lists them.
namespace childprocesses {

// How many children of parent have a command name that starts with prefix (the kernel cuts
// command names to 15 characters).
inline int named(qint64 parent, const QByteArray &prefix)
{
    int found = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The name stands in brackets and may itself hold brackets and blanks.
        const int open = text.indexOf('(');
        const int close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QByteArray command = text.mid(open + 1, close - open - 1);
        if (command.startsWith(prefix) && text.mid(close + 2).split(' ').value(1).toLongLong() == parent)
            ++found;
    }
    return found;
}

} // namespace childprocesses
