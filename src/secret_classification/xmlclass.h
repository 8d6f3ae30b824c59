#pragma once

#include "common/boundedxmlreader.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QObject>
#include <QString>

#include <functional>

// What findElement runs on the element it reaches: (root, reached element, success flag).
using callBack = std::function<void(QDomElement &, QDomElement &, bool &)>;

// One XML document read and written by element paths. A path is split at "/": the first part names
// the root element, each later part a child tag, optionally followed by "#" and comma-separated
// attribute filters name=value that choose among siblings of that tag (and are set on an element
// the walk creates). Example: "secAttrib/item#kind=a,rank=2/value".
class XmlClass : public QObject
{
    Q_OBJECT
public:
    explicit XmlClass(QObject *parent = nullptr);

    // Opens the file for reading and writing, so a missing file is created; false only when it
    // cannot be opened. A parse error is logged and leaves an empty or partial document; so does a
    // document past the bounds below or one that declares entities, which is never parsed.
    bool readXml(QString fileName);
    // Always true; a parse error is logged and shows in parseError().
    bool readXml2(QString text);
    // Indented by 4; written whole or not at all, so a failed write keeps the old file.
    bool saveXml(QString fileName);
    bool saveXml2(QString &text);

    // The parser's message for the last read; empty when it parsed.
    QString parseError() const { return m_parseError; }

    // Walks the path from the root. A missing element is created when create is set, and a missing
    // last element always; a missing element further up without create ends the walk with false.
    // The result is the action's flag: false without an action, when the root is named otherwise
    // or when the path is empty.
    bool findElement(QString path, bool create, callBack action);
    // Appends a text node holding value to the element the path reaches.
    bool createTextNode(QString path, QString value, bool create);
    // The first text child of the element the path reaches; empty when there is none or the walk failed.
    QString textNodeValue(QString path);
    // True when the walk reached or created the last element of the path.
    bool createElement(QString path, bool create);

    QDomDocument &document() { return m_document; }

    // The label services' documents are a few elements deep and a few kilobytes long.
    static const int kMaxDepth = 64;
    static const qint64 kMaxElements = 10000;
    static const qint64 kMaxBytes = 1024 * 1024;

private:
    template<typename Content> void parse(const Content &content);
    static BoundedXmlReader::Limits readLimits();
    void keepParseResult(bool ok, const QString &message, int line, int column);

    QDomDocument m_document;
    QFile m_file;
    QString m_parseError;
};
