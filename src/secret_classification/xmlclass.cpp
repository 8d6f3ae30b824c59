/*
 * Reads, changes and writes one XML document through slash-separated paths. Both readers clear the
 * document and hand the content to parse, which checks its bounds before building the DOM and
 * records the outcome in m_parseError. The element methods all go through findElement, which walks
 * the path, adds elements where allowed and runs a callback on the one it ends at. They act on
 * whatever m_document holds, so a read, or an empty document to build on, comes first.
 */
#include "xmlclass.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>

namespace {
const int kIndent = 4;

// One part of a path: "item#id=3,kind=a" gives the tag "item" and the filters "id=3" and "kind=a".
struct PathStep
{
    QString tag;
    QStringList filters;
};

PathStep pathStep(const QString &part)
{
    const QStringList pieces = part.split(QLatin1Char('#'));
    if (pieces.size() == 2)
        return {pieces.at(0), pieces.at(1).split(QLatin1Char(','))};
    return {pieces.at(0), {}};
}

bool meetsFilters(const QDomElement &element, const QStringList &filters)
{
    for (const QString &filter : filters) {
        const QStringList pair = filter.split(QLatin1Char('='));
        // All filters must hold. One without exactly one "=" matches no element, and since a
        // missing attribute reads as empty, "id=" also matches an element that has no id.
        if (pair.size() != 2 || element.attribute(pair.at(0)) != pair.at(1))
            return false;
    }
    return true;
}
} // namespace

XmlClass::XmlClass(QObject *parent)
    : QObject(parent)
{
}

void XmlClass::keepParseResult(bool ok, const QString &message, int line, int column)
{
    if (ok) {
        m_parseError.clear();
        return;
    }
    m_parseError = QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column);
    qWarning().noquote() << "readXml:" << m_parseError;
}

// A file's bytes follow the encoding its declaration names; a text is taken as it stands.
// The text comes from the label services: it is read under bounds first, so that the DOM parser
// never expands declared entities, nests without end or builds a tree of unbounded size.
template<typename Content> void XmlClass::parse(const Content &content)
{
    BoundedXmlReader reader(content, readLimits());
    if (!reader.check()) {
        // Returning here leaves the document empty, as the callers cleared it before parsing.
        keepParseResult(false, reader.errorString(), int(reader.lineNumber()), int(reader.columnNumber()));
        return;
    }
    QString message;
    int line = 0;
    int column = 0;
    // With namespace processing off, a prefix stays part of the element's name, and paths must
    // spell it out.
    const bool ok = m_document.setContent(content, false, &message, &line, &column);
    keepParseResult(ok, message, line, column);
}

BoundedXmlReader::Limits XmlClass::readLimits()
{
    BoundedXmlReader::Limits limits;
    limits.maxDepth = kMaxDepth;
    limits.maxElements = kMaxElements;
    limits.maxBytes = kMaxBytes;
    return limits;
}

bool XmlClass::readXml(QString fileName)
{
    m_document.clear();
    m_file.setFileName(fileName);
    if (!m_file.open(QIODevice::ReadWrite)) {
        qWarning().noquote() << "readXml: cannot open" << fileName << m_file.errorString();
        return false;
    }
    // One byte more than the bound tells a file past it.
    parse(m_file.read(kMaxBytes + 1));
    m_file.close();
    // True says that the file could be opened, not that it parsed; parseError holds that verdict.
    return true;
}

bool XmlClass::readXml2(QString text)
{
    m_document.clear();
    parse(text);
    return true;
}

bool XmlClass::saveXml(QString fileName)
{
    m_file.setFileName(fileName);
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // save leaves the earlier file intact.
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "saveXml: cannot open" << fileName << out.errorString();
        return false;
    }
    QTextStream stream(&out);
    m_document.save(stream, kIndent);
    // The text stream buffers its output; without this flush, commit could run before the last
    // part reached the file.
    stream.flush();
    if (!out.commit()) {
        qWarning().noquote() << "saveXml: cannot write" << fileName << out.errorString();
        return false;
    }
    return true;
}

bool XmlClass::saveXml2(QString &text)
{
    QTextStream stream(&text);
    m_document.save(stream, kIndent);
    return true;
}

bool XmlClass::findElement(QString path, bool create, callBack action)
{
    if (path.isEmpty())
        return false;
    QStringList parts = path.split(QLatin1Char('/'));

    QDomElement root = m_document.documentElement();
    // The first part is compared whole with the root's name, so a "#" filter has no meaning there.
    if (!root.isNull() && root.nodeName() != parts.first())
        return false;
    if (root.isNull()) {
        // The declaration goes in now because it must precede the root, which joins the document
        // only at the end.
        m_document.appendChild(m_document.createProcessingInstruction(
            QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
        root = m_document.createElement(parts.first());
    }
    parts.removeFirst();

    QDomElement current = root;
    for (int i = 0; i < parts.size(); ++i) {
        const PathStep step = pathStep(parts.at(i));
        QDomElement taken;
        for (QDomElement child = current.firstChildElement(step.tag); !child.isNull();
             child = child.nextSiblingElement(step.tag)) {
            if (meetsFilters(child, step.filters)) {
                qDebug() << "find this";
                taken = child;
                break;
            }
            qDebug() << "匹配失败";
        }
        if (!taken.isNull()) {
            current = taken;
            continue;
        }
        // create governs only the steps before the last. With create false, "a/b/c" fails when b
        // is missing, but when only c is missing an empty c is added and the walk succeeds.
        if (!create && i != parts.size() - 1)
            return false;
        QDomElement made = m_document.createElement(step.tag);
        // The new element gets the filters as attributes, so the same path finds it next time:
        // "item#id=3" makes an item whose id is 3.
        for (const QString &filter : step.filters) {
            const QStringList pair = filter.split(QLatin1Char('='));
            if (pair.size() == 2)
                made.setAttribute(pair.at(0), pair.at(1));
        }
        current.appendChild(made);
        current = made;
    }

    bool found = false;
    if (action) {
        // Set before the call so that the action can still clear it; without an action the result
        // is false even though the path was walked.
        found = true;
        action(root, current, found);
    }
    m_document.appendChild(root);
    return found;
}

bool XmlClass::createTextNode(QString path, QString value, bool create)
{
    return findElement(path, create, [this, &value](QDomElement &, QDomElement &element, bool &found) {
        // Appends and does not replace: a second call on the same path adds another text node,
        // while textNodeValue goes on returning the first.
        element.appendChild(m_document.createTextNode(value));
        found = true;
    });
}

QString XmlClass::textNodeValue(QString path)
{
    QString value;
    const bool found = findElement(path, false, [&value](QDomElement &, QDomElement &element, bool &ok) {
        // Takes the first text directly under the element, skipping child elements before it; an
        // element without text gives an empty value, just like a path that was not found.
        for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
            if (child.isText()) {
                value = child.nodeValue();
                break;
            }
        }
        ok = true;
    });
    return found ? value : QString();
}

bool XmlClass::createElement(QString path, bool create)
{
    return findElement(path, create, [](QDomElement &, QDomElement &, bool &ok) { ok = true; });
}
