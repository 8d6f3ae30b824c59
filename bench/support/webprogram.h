#pragma once

#include <QByteArray>
#include <QString>

class QProcess;

namespace bench {

// Starts the program at path (inheriting this process's environment, so a BenchHome made before
// holds its data) and reads its web server's port from the report line on its output; 0 when none
// came. Its standard error is dropped.
int startWebProgram(QProcess &program, const QString &path);

// The answer to one GET on a connection of its own, head and body as received; empty when none came.
QByteArray fetchAnswer(int port, const QByteArray &path);
// Its body, after the blank line; empty when no answer came.
QByteArray fetchBody(int port, const QByteArray &path);

} // namespace bench
