#include "boundedxmlreader.h"

#include <QIODevice>

BoundedXmlReader::BoundedXmlReader(QIODevice *device, const Limits &limits)
    : m_reader(device)
    , m_limits(limits)
{
    // A file's size is known at once: one too large is refused before any of it is read.
    if (device && !device->isSequential())
        m_declaredBytes = device->size() - device->pos();
    setUp();
}

BoundedXmlReader::BoundedXmlReader(const QByteArray &data, const Limits &limits)
    : m_reader(data)
    , m_limits(limits)
    , m_declaredBytes(data.size())
{
    setUp();
}

BoundedXmlReader::BoundedXmlReader(const QString &text, const Limits &limits)
    : m_reader(text)
    , m_limits(limits)
    , m_declaredBytes(text.size())
{
    setUp();
}

void BoundedXmlReader::setUp()
{
    m_reader.setNamespaceProcessing(false);
    if (m_declaredBytes > m_limits.maxBytes)
        m_reader.raiseError(QStringLiteral("the document is larger than %1 bytes").arg(m_limits.maxBytes));
}

QXmlStreamReader::TokenType BoundedXmlReader::readNext()
{
    if (m_reader.hasError())
        return QXmlStreamReader::Invalid;
    // The depth of an end tag is that of its element; it drops once the next token is read.
    if (m_endPending) {
        --m_depth;
        m_endPending = false;
    }
    const QXmlStreamReader::TokenType token = m_reader.readNext();
    switch (token) {
    case QXmlStreamReader::StartElement:
        ++m_depth;
        ++m_elements;
        if (m_depth > m_limits.maxDepth)
            m_reader.raiseError(QStringLiteral("elements nested deeper than %1").arg(m_limits.maxDepth));
        else if (m_elements > m_limits.maxElements)
            m_reader.raiseError(QStringLiteral("more than %1 elements").arg(m_limits.maxElements));
        break;
    case QXmlStreamReader::EndElement:
        m_endPending = true;
        break;
    case QXmlStreamReader::DTD:
        // Expanding what the sender declared costs what the sender chose; no answer needs it.
        if (!m_reader.entityDeclarations().isEmpty())
            m_reader.raiseError(QStringLiteral("entity declarations are refused"));
        break;
    case QXmlStreamReader::EntityReference:
        m_reader.raiseError(QStringLiteral("entity references are refused"));
        break;
    default:
        break;
    }
    if (!m_reader.hasError() && m_reader.characterOffset() > m_limits.maxBytes)
        m_reader.raiseError(QStringLiteral("the document is larger than %1 bytes").arg(m_limits.maxBytes));
    return m_reader.hasError() ? QXmlStreamReader::Invalid : token;
}

bool BoundedXmlReader::check()
{
    while (!m_reader.atEnd() && !m_reader.hasError())
        readNext();
    return !m_reader.hasError();
}
