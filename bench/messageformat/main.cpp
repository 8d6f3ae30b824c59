// Chat markup to display HTML for texts of 20,000 characters: ordinary chat text beside texts a
// hostile peer could send (long runs of "[", of "[@", a long word before "@", links holding "@"),
// each beside the reference of the same run, QString::toHtmlEscaped over the same text (the least
// any display of a peer's text must do). A cost that grows faster than the text shows as a ratio
// that grows with the length: each text is measured at 10,000 and 20,000 characters.
//
// Usage: bench_messageformat [runs per figure (default 5)]

#include "benchhome.h"
#include "message/messageformat.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QString filled(const QString &unit, int length)
{
    QString out;
    while (out.size() < length)
        out += unit;
    return out.left(length);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    bench::installQuietLog();

    struct Case
    {
        const char *name;
        QString unit;
    };
    const std::vector<Case> cases = {
        {"ordinary chat", QString::fromUtf8("see you at 10 [微笑] mail bob@example.org or https://a.example/x "
                                            "[@13900000001 ]ok\n")},
        {"\"[\" repeated", QStringLiteral("[")},
        {"\"[@\" repeated", QStringLiteral("[@")},
        {"long word before @", QString()},
        {"links holding @", QStringLiteral("http://a@b.cc ")},
        {"\"www\" repeated", QStringLiteral("www.")},
    };

    MessageFormat format;
    std::printf("markup to display HTML, median of %d runs (ms)\n", runs);
    std::printf("%-22s %8s %14s %14s %9s\n", "text", "chars", "toHtmlEscaped", "formatToHtml", "ratio");
    for (const Case &c : cases) {
        for (int length : {10000, 20000}) {
            const QString text = c.unit.isEmpty() ? QString(length - 1, QLatin1Char('a')) + QLatin1Char('@')
                                                  : filled(c.unit, length);
            int sink = 0;
            const double reference = bench::medianMs(runs, [&] { sink += text.toHtmlEscaped().size(); });
            const double measured = bench::medianMs(runs, [&] { sink += format.formatToHtml(text, 20, QString()).size(); });
            std::printf("%-22s %8d %14.3f %14.3f %9.1f%s\n", c.name, length, reference, measured,
                        measured / std::max(reference, 1e-6), sink < 0 ? "!" : "");
        }
    }
    return 0;
}
