/*
 * Runs Xvfb as a ServerProcess and learns its display number from the process's own log lines.
 * Readiness and the display name both rest on the same search, so the server counts as ready
 * exactly when display() has a name to give.
 */
#include "XvfbDisplay.h"

#include <QRegularExpression>

namespace {
XvfbDisplay *s_current = nullptr;

// The display number alone on a line, as -displayfd writes it.
QString displayNumber(const QStringList &lines)
{
    // The whole line must be digits, spaces aside, so a message that merely contains a number is
    // passed over; the first match wins.
    static const QRegularExpression number(QStringLiteral("^\\s*(\\d+)\\s*$"));
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = number.match(line);
        if (match.hasMatch())
            return match.captured(1);
    }
    return QString();
}
} // namespace

XvfbDisplay::XvfbDisplay(const QSize &screenSize)
    : ServerProcess(QStringLiteral("Xvfb"))
    , m_screenSize(screenSize)
{
    s_current = this;
}

XvfbDisplay::~XvfbDisplay()
{
    // A later instance may have taken the place; destroying an earlier one must not clear it.
    if (s_current == this)
        s_current = nullptr;
}

XvfbDisplay *XvfbDisplay::current()
{
    return s_current;
}

QString XvfbDisplay::display() const
{
    const QString number = displayNumber(logLines());
    return number.isEmpty() ? QString() : QLatin1Char(':') + number;
}

QString XvfbDisplay::program() const
{
    return QStringLiteral(FD_XVFB_BIN);
}

QStringList XvfbDisplay::arguments() const
{
    return {QStringLiteral("-displayfd"),
            QStringLiteral("1"),
            QStringLiteral("-nolisten"),
            QStringLiteral("tcp"),
            QStringLiteral("-screen"),
            QStringLiteral("0"),
            QStringLiteral("%1x%2x24").arg(m_screenSize.width()).arg(m_screenSize.height())};
}

bool XvfbDisplay::isReady() const
{
    return !displayNumber(logLines()).isEmpty();
}
