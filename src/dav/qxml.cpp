/*
 * Extends a DOM document with escaping, attribute lookup with fallback texts, import of outside
 * markup and saving. Markup given as text takes a detour: it is wrapped in a root element, written
 * to the stream file and read back by fromFile(), which also reads files given by name. That
 * stream file is the target of saveXML() without an argument as well.
 */
#include "qxml.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>

Qxml::Qxml()
{
    header = createProcessingInstruction(QStringLiteral("xml"),
                                         QStringLiteral("version=\"1.0\" encoding=\"%1\"").arg(encoding));
    appendChild(header);
}

QDomElement Qxml::ErrorDom()
{
    return createElement(QStringLiteral("error"));
}

// Text that is already escaped is escaped again: "&lt;" becomes "&amp;lt;". Line breaks become
// references so that a parser does not turn them into spaces inside an attribute.
QString Qxml::StringtoXML(QString text)
{
    // "&" first, so that the entities put in later stay whole.
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"))
        .replace(QLatin1Char('\''), QLatin1String("&apos;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"))
        .replace(QLatin1Char('\n'), QLatin1String("&#10;"))
        .replace(QLatin1Char('\r'), QLatin1String("&#13;"));
}

QString Qxml::GetAtt(const QDomElement &element, const QString &name)
{
    const QString value = element.attribute(name);
    return value.isEmpty() ? QStringLiteral("ERROR") : value;
}

// Unlike with GetAtt(), an attribute that is present but empty gives an empty string here.
QString Qxml::FilterAttribute(const QDomElement &element, const QString &name)
{
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomNode attribute = attributes.item(i);
        if (attribute.nodeName() == name)
            return attribute.nodeValue();
    }
    return QStringLiteral("error");
}

void Qxml::Print() const
{
    std::fputs(toString(1).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

bool Qxml::is_file(const QString &path)
{
    return QFileInfo(path).isFile();
}

QDomElement Qxml::fromFile(const QString &file)
{
    QFile input(file);
    QDomDocument parsed;
    if (!input.open(QIODevice::ReadOnly) || !parsed.setContent(&input, false))
        return ErrorDom();
    // The root is skipped, as it may be only the wrapper, and of several nodes below it only the
    // first is taken. importNode() makes a deep copy owned by this document, since parsed goes
    // away on return.
    return importNode(parsed.documentElement().firstChild(), true).toElement();
}

QDomElement Qxml::insertFragmentorFile(const QString &fragmentOrFile)
{
    // Markup is never taken for a path, whatever files happen to exist.
    if (!fragmentOrFile.contains(QLatin1Char('<')) && is_file(fragmentOrFile))
        return fromFile(fragmentOrFile);
    if (streamFile.isEmpty())
        return ErrorDom();
    QFile stream(streamFile);
    if (!stream.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return ErrorDom();
    QTextStream out(&stream);
    out.setCodec("UTF-8");
    out << QStringLiteral("<?xml version=\"1.0\"?>\n<dummyroot>%1</dummyroot>").arg(fragmentOrFile);
    out.flush();
    // Closed before fromFile() opens the same file for reading.
    stream.close();
    return is_file(streamFile) ? fromFile(streamFile) : ErrorDom();
}

bool Qxml::saveXML(const QString &file)
{
    QSaveFile output(file);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&output);
    out.setCodec("UTF-8");
    out << toString(1);
    // The text stream buffers, so it must be flushed before commit() puts the new file in place.
    out.flush();
    return output.commit() && is_file(file);
}

bool Qxml::saveXML()
{
    return is_file(streamFile) && saveXML(streamFile);
}

bool Qxml::xml_unlink(const QString &file)
{
    return QFile::exists(file) && QFile::remove(file);
}
