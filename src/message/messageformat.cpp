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

namespace {

// The patterns keep the forms the chat pages and older clients produce; several are loose
// character classes rather than exact tags, and must stay so to read what is already stored.
const char kMentionInText[] = R"re((@)([\S]*))re";
const char kMentionInInputHtml[] = R"re(([<span][ style=\"color: #1179da;padding\-right: 10px;\">]*[\@])([\w]*)([</span>]{7}))re";
const char kAnchorInInputHtml[] = R"re(([<a name=\"]{8,})([0-9]*)([\"></a>]{5,}))re";
const char kMentionInMarkup[] = R"re(([\[]?[\@])([\S]*)([\ ][\]]?))re";
const char kAnchorInMarkup[] = R"re(([\[][$])([0-9]*)([$][\]]))re";
const char kBracketed[] = R"re(\[\s*([^"]*)\])re";
const char kImageElement[] = R"re(\<img[^\>]*src\s*=\s*"([^"]*)"[^\>]*\>)re";
const char kWebLink[] = R"re(((?:http?|ftp|https)://\S+))re";
const char kWwwName[] = R"re(([w]{3}.([a-z0-9A-Z]+).[a-z]{0,3}))re";
// The flag letters another dialect appends ("/gim") are left off: kept, they would make the
// pattern match only an address written with them.
const char kEmail[] = R"re((\w+@[a-zA-Z_]+\.[a-zA-Z]{2,6}))re";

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

} // namespace

MessageFormat::MessageFormat(QObject *parent)
    : QObject(parent)
{
}

MessageFormat::at_type MessageFormat::textAtType(const QString &text)
{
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
    const QVector<Match> mentions = allMatches(pattern(kMentionInMarkup), text, 2);
    const QVector<Match> anchors = allMatches(pattern(kAnchorInMarkup), text, 2);
    for (const Match &mention : mentions) {
        // Only the bracketed form is a mention; a bare "@word" is text someone typed.
        if (mention.capture.isEmpty() || mention.whole.startsWith(QLatin1Char('@')))
            continue;
        text.replace(mention.whole, QStringLiteral("<span style=\" color:#323232;\">@%1 </span>").arg(mention.capture));
    }
    for (const Match &anchor : anchors)
        text.replace(anchor.whole, QStringLiteral("<a name=\"%1\"></a>").arg(anchor.capture));
    return text;
}

QString MessageFormat::formatToHtml(QString text, int Height, QString showAddress)
{
    text = formatToHtml(escaped(text));

    const bool needBottom = showAddress == QLatin1String(kNeedBottom);
    const QString size = QString::number(Height);
    for (const Match &bracketed : allMatches(pattern(kBracketed, true), text, 1)) {
        const QString url = emoticons().getEmotionUrl(bracketed.whole);
        // Brackets that name no emoticon are what the sender typed.
        if (url.isEmpty())
            continue;
        const QString image = needBottom
            ? QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%2\" valign=\"middle\" />").arg(url, size)
            : QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%2\"  />").arg(url, size);
        text.replace(bracketed.whole, image);
    }

    text.replace(pattern(kEmail), QStringLiteral("<a href=\"mailto:\\1\">\\1</a>"));
    text.replace(pattern(kWebLink, false, Qt::CaseSensitive),
                 QStringLiteral("<a href=\"\\1\"style=\"text-decoration:none;\">\\1</a>"));
    if (!text.contains(QLatin1String("http")))
        text.replace(pattern(kWwwName, false, Qt::CaseSensitive),
                     QStringLiteral("<a href=\"http://\\1\"style=\"text-decoration:none;\">\\1</a>"));
    text.replace(QLatin1String("\n"), QLatin1String("<br>"));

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
