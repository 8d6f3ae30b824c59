#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The form body of a meeting-server request: name=value pairs in the order they are added, each
// name and value percent-encoded, so a name, PIN or keyword can neither add nor override a field
// and the "+" of Base64 data reaches a form-decoding server as "+".
class MeetingRequestForm
{
public:
    using Field = QPair<QString, QString>;

    MeetingRequestForm &add(const QString &name, const QString &value);
    MeetingRequestForm &add(const QString &name, qlonglong value);
    // Some callers hand over extra fields as a raw "&k=v&k2=v2" fragment: each pair is split off at
    // its first "=", percent-decoded and added like any other field; empty pieces are skipped.
    MeetingRequestForm &addFragment(const QString &fragment);

    const QList<Field> &fields() const { return m_fields; }
    QString body() const;

private:
    QList<Field> m_fields;
};
