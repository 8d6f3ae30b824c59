#pragma once

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

class QIODevice;

// XML from outside (listings, label service answers), read as a stream under bounds: nesting
// depth, number of elements and bytes read. A document past a bound, or one that declares
// entities, ends with an error like any malformed document, so that nothing downstream (a DOM, a
// walk over it, an expansion) grows with what the sender chose. Names are read as written
// ("D:response"): no namespace processing.
class BoundedXmlReader
{
public:
    struct Limits
    {
        int maxDepth = 64;
        qint64 maxElements = 100000;
        qint64 maxBytes = 1024 * 1024;
    };

    BoundedXmlReader(QIODevice *device, const Limits &limits);
    BoundedXmlReader(const QByteArray &data, const Limits &limits);
    BoundedXmlReader(const QString &text, const Limits &limits);

    // The next token; QXmlStreamReader::Invalid once the document is malformed or past a bound.
    QXmlStreamReader::TokenType readNext();
    const QXmlStreamReader &stream() const { return m_reader; }
    // Of the element just started or ended, the root being 1; 0 outside the root.
    int depth() const { return m_depth; }

    bool atEnd() const { return m_reader.atEnd(); }
    bool hasError() const { return m_reader.hasError(); }
    QString errorString() const { return m_reader.errorString(); }
    qint64 lineNumber() const { return m_reader.lineNumber(); }
    qint64 columnNumber() const { return m_reader.columnNumber(); }

    // Reads the document to its end: true when it is well-formed and within the bounds.
    bool check();

private:
    void setUp();

    QXmlStreamReader m_reader;
    const Limits m_limits;
    int m_depth = 0;
    bool m_endPending = false;
    qint64 m_elements = 0;
    qint64 m_declaredBytes = -1;
};
