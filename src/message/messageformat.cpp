#include "message/messageformat.h"

#include "contact/contactmanager.h"
#include "outsidejson.h"
#include "message/expressionmanager.h"
#include "softphonemanager/softphonemanager.h"

#include <QDebug>
#include <QDir>
#include <QJsonDocument>
#include <QRegExp>
#include <QTextDocument>
#include <QVector>

#include <cstring>

namespace {

// The patterns keep the forms the chat pages and older clients produce; several are loose
// character classes rather than exact tags, and must stay so to read what is already stored.
const char kMentionInText[] = R"re((@)([\S]*))re";
const char kMentionInInputHtml[] = R"re(([<span][ style=\"color: #1179da;padding\-right: 10px;\">]*[\@])([\w]*)([</span>]{7}))re";
const char kAnchorInInputHtml[] = R"re(([<a name=\"]{8,})([0-9]*)([\"></a>]{5,}))re";
const char kImageElement[] = R"re(\<img[^\>]*src\s*=\s*"([^"]*)"[^\>]*\>)re";

const char kEverybodyInText[] = "所有人";
const char kEverybodyInInputHtml[] = "全体成员";
const char kNeedBottom[] = "needbottom";

QRegExp pattern(const char *text, bool minimal = false, Qt::CaseSensitivity cs = Qt::CaseInsensitive)
{
    QRegExp rx(QString::fromUtf8(text), cs, QRegExp::RegExp);
    rx.setMinimal(minimal);
    return rx;
}

struct Match
{
    int position = 0;
    QString whole;
    QString capture;
};

// Every match from offset 0 on, scanning on after each match. A match of length 0 would find
// itself forever; the scan steps over it instead.
QVector<Match> allMatches(QRegExp rx, const QString &text, int capture)
{
    QVector<Match> matches;
    int offset = 0;
    while (offset <= text.size()) {
        const int position = rx.indexIn(text, offset);
        if (position < 0)
            break;
        matches.append({position, rx.cap(0), rx.cap(capture)});
        offset = position + qMax(rx.matchedLength(), 1);
    }
    return matches;
}

QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

const ExpressionManager &emoticons()
{
    static const ExpressionManager table;
    return table;
}

QString ownNumber()
{
    return SoftPhoneManager::instance()->getPhone();
}

// The remark (friend name) and the name the contact cache holds for a number: what the facade's
// name look-ups answer, read here directly so that the receive path needs no facade.
QString cachedRemark(const QString &number)
{
    return ContactManager::getInstance()->getRemarkById(number);
}

QString cachedName(const QString &number)
{
    return ContactManager::getInstance()->getNameById(number);
}

// Markup to HTML in one pass from left to right. At each place the first element that starts
// there is taken whole and the scan goes on after it, so that every element is read from the text
// the peer wrote and never from HTML an earlier element produced, and no place is looked at more
// than a fixed number of times: the ends of blank-free runs, of word runs and the next "]" are
// found once for the whole text. The elements, in the order they are tried at one place:
//   "[@word ]"      a mention (word up to the next white space, then one blank, "]" optional);
//                   an empty word is text
//   "[$digits$]"    an anchor
//   "[name]"        an emoticon, up to the first "]"; brackets that name none are text
//   "http://", "htt://", "https://", "ftp://" and what follows up to white space: a web link
//   word@domain.tld an e-mail address (word characters, ASCII letters and "_", a dot, 2 to 6 letters)
//   "www" and one character, letters and digits, one character, up to 3 small letters: a www name,
//                   unless the text holds "http" anywhere
//   "\n"            a line break
class MarkupScanner
{
public:
    struct Options
    {
        bool escape = true;
        bool everything = true; // false: mentions and anchors only
        int emoticonSize = 0;
        bool needBottom = false;
    };

    MarkupScanner(const QString &text, const Options &options)
        : m_text(text)
        , m_size(text.size())
        , m_options(options)
        , m_wwwNames(options.everything && !text.contains(QLatin1String("http")))
    {
        // The end of the blank-free run and the next "]" from each place, found from the right.
        m_runEnd.resize(m_size + 1);
        m_nextClose.resize(m_size + 1);
        m_runEnd[m_size] = m_size;
        m_nextClose[m_size] = m_size;
        for (int i = m_size - 1; i >= 0; --i) {
            m_runEnd[i] = m_text.at(i).isSpace() ? i : m_runEnd[i + 1];
            m_nextClose[i] = m_text.at(i) == QLatin1Char(']') ? i : m_nextClose[i + 1];
        }
    }

    QString html()
    {
        m_out.reserve(m_size + m_size / 4);
        int place = 0;
        while (place < m_size) {
            const int next = element(place);
            if (next > place) {
                place = next;
                continue;
            }
            literal(m_text.at(place));
            ++place;
        }
        return m_out;
    }

private:
    static bool isWordChar(QChar c)
    {
        return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
    }
    static bool isAsciiLetter(QChar c)
    {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    }
    static bool isAsciiLetterOrDigit(QChar c)
    {
        return isAsciiLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    }

    QChar at(int i) const { return i < m_size ? m_text.at(i) : QChar(); }
    bool startsWith(int i, const char *literalText) const
    {
        return QStringRef(&m_text, i, m_size - i).startsWith(QLatin1String(literalText));
    }

    void literal(QChar c)
    {
        if (!m_options.escape) {
            m_out += c;
            return;
        }
        switch (c.unicode()) {
        case '&':
            m_out += QLatin1String("&amp;");
            break;
        case '<':
            m_out += QLatin1String("&lt;");
            break;
        case '>':
            m_out += QLatin1String("&gt;");
            break;
        case '"':
            m_out += QLatin1String("&quot;");
            break;
        case '\n':
            m_out += m_options.everything ? QStringLiteral("<br>") : QStringLiteral("\n");
            break;
        default:
            m_out += c;
        }
    }
    QString text(int from, int to) const
    {
        const QString part = m_text.mid(from, to - from);
        return m_options.escape ? escaped(part) : part;
    }

    // The end of the element that starts at i, or i when none does.
    int element(int i)
    {
        const QChar c = m_text.at(i);
        if (c == QLatin1Char('[')) {
            int end = mention(i);
            if (end == i)
                end = anchor(i);
            if (end == i && m_options.everything)
                end = emoticon(i);
            return end;
        }
        if (!m_options.everything)
            return i;
        int end = webLink(i);
        if (end == i)
            end = email(i);
        if (end == i && m_wwwNames)
            end = wwwName(i);
        return end;
    }

    int mention(int i)
    {
        if (at(i + 1) != QLatin1Char('@'))
            return i;
        const int wordEnd = m_runEnd[i + 2];
        if (wordEnd == i + 2 || at(wordEnd) != QLatin1Char(' '))
            return i;
        int end = wordEnd + 1;
        if (at(end) == QLatin1Char(']'))
            ++end;
        m_out += QStringLiteral("<span style=\" color:#323232;\">@%1 </span>").arg(text(i + 2, wordEnd));
        return end;
    }

    int anchor(int i)
    {
        if (at(i + 1) != QLatin1Char('$'))
            return i;
        int digits = i + 2;
        while (digits < m_size && at(digits).unicode() >= '0' && at(digits).unicode() <= '9')
            ++digits;
        if (at(digits) != QLatin1Char('$') || at(digits + 1) != QLatin1Char(']'))
            return i;
        m_out += QStringLiteral("<a name=\"%1\"></a>").arg(m_text.mid(i + 2, digits - i - 2));
        return digits + 2;
    }

    int emoticon(int i)
    {
        const int close = m_nextClose[i];
        if (close >= m_size || close - i + 1 > emoticons().longestName())
            return i;
        const QString url = emoticons().getEmotionUrl(m_text.mid(i, close - i + 1));
        if (url.isEmpty())
            return i;
        const QString size = QString::number(m_options.emoticonSize);
        m_out += m_options.needBottom
            ? QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%2\" valign=\"middle\" />").arg(url, size)
            : QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%2\"  />").arg(url, size);
        return close + 1;
    }

    int webLink(int i)
    {
        int rest = i;
        for (const char *scheme : {"http://", "htt://", "https://", "ftp://"}) {
            if (startsWith(i, scheme)) {
                rest = i + int(std::strlen(scheme));
                break;
            }
        }
        if (rest == i || rest >= m_size || m_runEnd[rest] == rest)
            return i;
        const int end = m_runEnd[rest];
        const QString link = text(i, end);
        m_out += QStringLiteral("<a href=\"%1\"style=\"text-decoration:none;\">%1</a>").arg(link);
        return end;
    }

    int email(int i)
    {
        // Tried once per word run, at its start: every place inside it reaches the same end.
        if (i < m_wordRunEnd || !isWordChar(m_text.at(i)))
            return i;
        int wordEnd = i;
        while (wordEnd < m_size && isWordChar(m_text.at(wordEnd)))
            ++wordEnd;
        m_wordRunEnd = wordEnd;
        if (at(wordEnd) != QLatin1Char('@'))
            return i;
        int domain = wordEnd + 1;
        while (domain < m_size && (isAsciiLetter(m_text.at(domain)) || m_text.at(domain) == QLatin1Char('_')))
            ++domain;
        if (domain == wordEnd + 1 || at(domain) != QLatin1Char('.'))
            return i;
        int tld = domain + 1;
        while (tld < m_size && tld - domain - 1 < 6 && isAsciiLetter(m_text.at(tld)))
            ++tld;
        if (tld - domain - 1 < 2)
            return i;
        const QString address = m_text.mid(i, tld - i);
        m_out += QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(address);
        m_wordRunEnd = 0;
        return tld;
    }

    int wwwName(int i)
    {
        if (!startsWith(i, "www") || i + 3 >= m_size)
            return i;
        const int first = i + 4;
        int run = first;
        while (run < m_size && isAsciiLetterOrDigit(m_text.at(run)))
            ++run;
        // Letters and digits, then any one character: at the end of the text the last of the run is
        // that character.
        if (run == m_size)
            --run;
        if (run <= first || run >= m_size)
            return i;
        int end = run + 1;
        while (end < m_size && end - run - 1 < 3 && m_text.at(end) >= QLatin1Char('a') && m_text.at(end) <= QLatin1Char('z'))
            ++end;
        const QString name = text(i, end);
        m_out += QStringLiteral("<a href=\"http://%1\"style=\"text-decoration:none;\">%1</a>").arg(name);
        return end;
    }

    const QString &m_text;
    const int m_size;
    const Options m_options;
    const bool m_wwwNames;
    QVector<int> m_runEnd;
    QVector<int> m_nextClose;
    int m_wordRunEnd = 0;
    QString m_out;
};

} // namespace

MessageFormat::MessageFormat(QObject *parent)
    : QObject(parent)
{
}

MessageFormat::at_type MessageFormat::textAtType(const QString &text)
{
    // Every mention starts with "@": most texts are answered without the pattern.
    if (!text.contains(QLatin1Char('@')))
        return AT_NONE;
    const QString everybody = QString::fromUtf8(kEverybodyInText);
    const QString own = ownNumber();
    for (const Match &match : allMatches(pattern(kMentionInText), text, 2)) {
        const QString &word = match.capture;
        if (word == everybody)
            return AT_ALL;
        if (!own.isEmpty() && word == own)
            return AT_ME;
        const QString remark = cachedRemark(own);
        if (!remark.isEmpty() && word == remark)
            return AT_ME;
        const QString name = cachedName(own);
        if (!name.isEmpty() && word == name)
            return AT_ME;
    }
    return AT_NONE;
}

MessageFormat::at_type MessageFormat::htmlAtType(QString html)
{
    const QString everybody = QString::fromUtf8(kEverybodyInInputHtml);
    for (const Match &match : allMatches(pattern(kMentionInInputHtml), html, 2))
        if (match.capture == everybody)
            return AT_ALL;
    const QString own = ownNumber();
    for (const Match &match : allMatches(pattern(kAnchorInInputHtml), html, 2))
        if (!own.isEmpty() && match.capture == own)
            return AT_ME;
    return AT_NONE;
}

QString MessageFormat::formatToText(QString html)
{
    const QVector<Match> mentions = allMatches(pattern(kMentionInInputHtml), html, 2);
    const QVector<Match> anchors = allMatches(pattern(kAnchorInInputHtml), html, 2);
    for (const Match &mention : mentions)
        html.replace(mention.whole, QStringLiteral("[@%1 ]").arg(mention.capture));
    for (const Match &anchor : anchors)
        html.replace(anchor.whole, QStringLiteral("[$%1$]").arg(anchor.capture));
    return html;
}

QString MessageFormat::formatToPlain(QString html)
{
    QString text = formatToText(html);
    for (const Match &image : allMatches(pattern(kImageElement, true), text, 1))
        text.replace(image.whole, emoticons().getEmotionName(image.capture));
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

QString MessageFormat::formatToHtml(QString text)
{
    // Only the bracketed form is a mention; a bare "@word" is text someone typed.
    MarkupScanner::Options options;
    options.escape = false;
    options.everything = false;
    return MarkupScanner(text, options).html();
}

QString MessageFormat::formatToHtml(QString text, int Height, QString showAddress)
{
    const bool needBottom = showAddress == QLatin1String(kNeedBottom);
    MarkupScanner::Options options;
    options.emoticonSize = Height;
    options.needBottom = needBottom;
    text = MarkupScanner(text, options).html();

    if (!showAddress.isEmpty() && !needBottom)
        text = QStringLiteral("<p><font size='1' style='font-style:italic;'>%1:</font><br>%2</p>")
                   .arg(escaped(showAddress), text);
    qDebug() << "test000,MessageFormat::formatToHtml" << text;
    return formatAtToHtml(text);
}

QString MessageFormat::formatAtToHtml(QString text)
{
    // Built up piece by piece, so that each name lands on its own match whatever the lengths of
    // the names before it.
    QString out;
    int copied = 0;
    for (const Match &match : allMatches(pattern(kMentionInText), text, 2)) {
        QString name = cachedRemark(match.capture);
        if (name.isEmpty())
            name = cachedName(match.capture);
        if (name.isEmpty())
            continue;
        out += text.midRef(copied, match.position - copied);
        out += QLatin1Char('@') + escaped(name);
        copied = match.position + match.whole.size();
    }
    out += text.midRef(copied);
    return out;
}

QString MessageFormat::getIconUrl(QString orgUrl)
{
    const int dot = orgUrl.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 && dot < orgUrl.size() - 1 ? orgUrl.mid(dot + 1).toLower() : QString();
    return QStringLiteral("qrc:/images/icons/%1.png").arg(extension.isEmpty() ? QStringLiteral("default") : extension);
}

QJsonObject MessageFormat::toJson(QString text)
{
    // Message bodies come from peers: they pass the outside-JSON check like any other.
    const QJsonDocument document = OutsideJson::parse(text.toUtf8());
    if (document.isObject())
        return document.object();
    return QJsonObject {{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("body"), text}};
}

QString MessageFormat::convertUrlToNativeFilePath(const QUrl &urlStylePath) const
{
    const QString path = QDir::toNativeSeparators(urlStylePath.toLocalFile());
    qDebug() << "convertUrlToNativeFilePath:" << path;
    return path;
}

QString MessageFormat::getIconUrlWithPicture(QString url)
{
    if (url.isEmpty() || !url.contains(QLatin1Char('.')))
        return QString();
    return getIconUrl(url);
}

QString MessageFormat::getUrlWithError(QString)
{
    return QStringLiteral("qrc:/images/icons/default.png");
}

QString MessageFormat::getFileName(QString url)
{
    return url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
}
