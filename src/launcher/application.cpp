/*
 * Keeps a grid entry's section letter in step with its name. The name has its whitespace tidied
 * and its accents folded, and its first code point then decides between digit, plain character and
 * pinyin lookup. Setters signal only on a real change, and a new name also triggers a fresh
 * letter.
 */
#include "application.h"

#include "database/PinyinInitials.h"

#include <QRegularExpression>
#include <QVector>

namespace {
struct Fold
{
    const char *pattern;
    const char *letter;
};

// Accented Latin letters are filed under their base letter.
const Fold kFolds[] = {
    {"[ÁÀÂÃÄ]", "A"}, {"[áàâãä]", "a"}, {"[ÉÈÊẼË]", "E"}, {"[éèêẽë]", "e"}, {"[ÍÌÎĨÏ]", "I"}, {"[íìîĩï]", "i"},
    {"[ÓÒÔÕÖ]", "O"}, {"[óòôõö]", "o"}, {"[ÚÙÛŨÜ]", "U"}, {"[úùûũü]", "u"}, {"[Ç]", "C"},     {"[ç]", "c"},
};

QString folded(QString text)
{
    static const QVector<QRegularExpression> patterns = [] {
        QVector<QRegularExpression> list;
        for (const Fold &fold : kFolds)
            list.append(QRegularExpression(QString::fromUtf8(fold.pattern)));
        return list;
    }();
    // Pattern i was built from fold i, so the two lists must keep the same order.
    for (int i = 0; i < patterns.size(); ++i)
        text.replace(patterns.at(i), QString::fromUtf8(kFolds[i].letter));
    return text;
}

// The first character of a text, both halves of a surrogate pair together.
QString firstCharacter(const QString &text)
{
    if (text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate())
        return text.left(2);
    return text.left(1);
}

// Expects a non-empty text, since it reads the first character unchecked; sectionLetter returns
// early for an empty one.
uint firstCodePoint(const QString &text)
{
    const QString first = firstCharacter(text);
    return first.size() == 2 ? QChar::surrogateToUcs4(first.at(0), first.at(1)) : first.at(0).unicode();
}
} // namespace

Application::Application(QObject *parent)
    : QObject(parent)
{
}

Application::Application(const QString &name, const QString &packageName, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_packageName(packageName)
{
    setCategory();
}

void Application::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    // Slots directly connected to this signal still see the old category; it is recomputed just
    // after.
    emit nameChanged();
    setCategory();
}

void Application::setPackageName(const QString &packageName)
{
    if (packageName == m_packageName)
        return;
    m_packageName = packageName;
    emit packageNameChanged();
}

void Application::setCategory()
{
    m_category = sectionLetter(m_name);
    emit categoryChanged();
}

QString Application::sectionLetter(const QString &name)
{
    const QString text = folded(name.simplified());
    if (text.isEmpty())
        return QStringLiteral(" ");
    const uint c = firstCodePoint(text);
    // Digits are tested first because they also lie below 'z' and would otherwise become sections
    // of their own: "7zip" gives "#", while "Élan", folded to "Elan", gives "E".
    if (c >= '0' && c <= '9')
        return QStringLiteral("#");
    if (c <= 'z')
        return QString(QChar(c)).toUpper();
    if (c >= 0x80 && QChar::category(c) == QChar::Number_DecimalDigit)
        return QStringLiteral("#");
    return firstCharacter(getPinyin1Astr(text)).toUpper();
}
