#include "meetingrequestform.h"

#include <QStringList>
#include <QUrl>

MeetingRequestForm &MeetingRequestForm::add(const QString &name, const QString &value)
{
    m_fields << Field(name, value);
    return *this;
}

MeetingRequestForm &MeetingRequestForm::add(const QString &name, qlonglong value)
{
    return add(name, QString::number(value));
}

MeetingRequestForm &MeetingRequestForm::addFragment(const QString &fragment)
{
    // A fragment's writer percent-encodes a value that holds "&" or "=" (the pages do so with
    // user text); decoded here, it is encoded once again by body(), as the writer meant it.
    const auto decoded = [](const QString &text) { return QUrl::fromPercentEncoding(text.toUtf8()); };
    const QStringList pieces = fragment.split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        const int equals = piece.indexOf(QLatin1Char('='));
        if (equals < 0)
            add(decoded(piece), QString());
        else
            add(decoded(piece.left(equals)), decoded(piece.mid(equals + 1)));
    }
    return *this;
}

QString MeetingRequestForm::body() const
{
    QByteArray out;
    for (const Field &field : m_fields) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(field.first);
        out += '=';
        out += QUrl::toPercentEncoding(field.second);
    }
    return QString::fromLatin1(out);
}
