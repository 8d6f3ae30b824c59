/*
 * Stamps each traced line with local time and the calling thread's id, and redacts the joined line
 * as a whole, so the prefix and tag pass through LogRedact::text too.
 */
#include "meetinglog.h"

#include "common/logredact.h"

#include <QDateTime>
#include <QDebug>
#include <QThread>

QString MeetingLog::prefix()
{
    // The thread id is printed in base 16, so an id of 255 reads as ff.
    return QStringLiteral("[%1][%2]")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
             QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()), 16));
}

void MeetingLog::write(const QString &tag, const QString &text)
{
    // Concatenated, not arg()-filled: a text holding "%1" stays as written.
    qDebug() << LogRedact::text(prefix() + QLatin1Char('[') + tag + QLatin1Char(']') + text);
}

void MeetingLog::plain(const QString &text)
{
    qDebug() << LogRedact::text(text);
}
