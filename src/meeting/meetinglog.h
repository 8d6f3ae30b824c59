#pragma once

#include <QString>

// The trace lines of the meeting client and engine: "[time][thread id]" then "[tag]" and the text,
// written as one debug message. Every line passes the log redaction first, so passwords, tokens and
// PINs show only their length.
class MeetingLog
{
public:
    static QString prefix();
    static void write(const QString &tag, const QString &text);
    // The few lines that carry no prefix.
    static void plain(const QString &text);
};
