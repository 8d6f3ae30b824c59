/*
 * Finds reasons why QSettings should not parse an INI file, and moves a damaged user file out of
 * the way. problem() judges the path and the raw bytes first, then IniScan splits the data into
 * logical lines and resolves the escapes and quotes of each value. Values that carry a binary
 * stream go on to VariantStreamWalk, which steps through it before Qt builds any container from
 * it. A problem travels up as a piece of a sentence, and an empty string means none; usablePath()
 * and readable() differ in what they do with it.
 */
#include "settingsfilecheck.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QSettings>
#include <QStringList>

namespace chatwire {

namespace {

// Nothing the program writes nests deeper; Qt's own decoder recurses once per level.
constexpr int MaxNesting = 32;

// One QVariant stream of a typed value, walked before Qt decodes it: every element count must fit in the
// bytes that follow, and only types whose decoding allocates no more than the data holds are accepted.
class VariantStreamWalk
{
public:
    VariantStreamWalk(const QByteArray &payload, QDataStream::Version version)
        : m_stream(payload)
        , m_size(payload.size())
    {
        // The version decides the layout of what is read, so it must be set before the first read.
        m_stream.setVersion(version);
    }

    bool walk() { return variant(0); }

private:
    // The position moves with each read from the stream, including those Qt does itself in leaf().
    qint64 remaining() const { return m_size - m_stream.device()->pos(); }

    // An element count, then that many elements; the count must fit in the bytes left.
    template<typename Element> bool elements(int bytesPerElement, Element element)
    {
        // The product is taken in 64 bits: a count of 4294967295 at 8 bytes each gives
        // 34359738360, which does not wrap and is refused. An element callback that fails ends the
        // walk at once.
        quint32 n = 0;
        m_stream >> n;
        if (m_stream.status() != QDataStream::Ok || qint64(n) * bytesPerElement > remaining())
            return false;
        for (quint32 i = 0; i < n; ++i) {
            if (!element())
                return false;
        }
        return true;
    }

    // Reads one variant header (type number, then a null flag from Qt 4.2 on) and passes the type
    // to value(). Containers come back here for their elements with depth + 1.
    bool variant(int depth)
    {
        // The outermost variant has depth 0, so depth 32 still passes and 33 is refused.
        if (depth > MaxNesting)
            return false;
        quint32 type = 0;
        m_stream >> type;
        if (m_stream.version() >= QDataStream::Qt_4_2) {
            qint8 isNull = 0;
            m_stream >> isNull;
        }
        if (m_stream.status() != QDataStream::Ok)
            return false;
        if (m_stream.version() < QDataStream::Qt_5_0) {
            // Numbering of Qt 4, as QVariant maps it: user types (127) and the size policy are refused below.
            if (type == 127 || type == 75)
                return false;
            // Brings the old numbers to those of QMetaType: 128 becomes 31 and 76 becomes 75.
            if (type >= 128)
                type -= 97;
            else if (type > 75 && type <= 86)
                type -= 1;
            // In these older streams an invalid variant is followed by a string. It has to be
            // consumed, or the next element would be read from the wrong place.
            if (type == QMetaType::UnknownType) {
                QString ignored;
                m_stream >> ignored;
                return m_stream.status() == QDataStream::Ok;
            }
        }
        // A type number too large for int turns negative here and ends in the default case of
        // value().
        return value(int(type), depth);
    }

    bool value(int type, int depth)
    {
        switch (type) {
        case QMetaType::UnknownType:
            return true;
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash:
            // A pair takes at least 8 bytes: 4 for the key's length and 4 for the value's type.
            // The && keeps the stored order, key before value.
            return elements(8, [&] { return value(QMetaType::QString, depth) && variant(depth + 1); });
        case QMetaType::QVariantList:
            // An element is a full variant with its own type number, hence at least 4 bytes and
            // one level deeper.
            return elements(4, [&] { return variant(depth + 1); });
        case QMetaType::QStringList:
            // Plain strings cannot nest, so the depth stays the same; the 4 bytes are the length
            // in front of each string.
            return elements(4, [&] { return value(QMetaType::QString, depth); });
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::QChar:
        case QMetaType::QString: // read in bounded blocks by Qt
        case QMetaType::QByteArray: // read in bounded blocks by Qt
        case QMetaType::QDate:
        case QMetaType::QTime:
        case QMetaType::QDateTime:
        case QMetaType::QUrl:
        case QMetaType::QLocale:
        case QMetaType::QRect:
        case QMetaType::QRectF:
        case QMetaType::QSize:
        case QMetaType::QSizeF:
        case QMetaType::QLine:
        case QMetaType::QLineF:
        case QMetaType::QPoint:
        case QMetaType::QPointF:
        case QMetaType::QUuid:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::ULong:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::Float:
        case QMetaType::SChar:
        case QMetaType::QColor:
            return leaf(type);
        // A type not listed above is refused, so a new kind of stored value must be added here
        // before its file is accepted.
        default:
            return false;
        }
    }

    // Types without element counts: Qt reads them itself, from the same stream.
    bool leaf(int type)
    {
        // Decodes the value into a temporary object only to move the stream past it and learn
        // whether it loads. The object is destroyed on success and on failure alike.
        void *data = QMetaType::create(type);
        if (!data)
            return false;
        const bool loaded = QMetaType::load(m_stream, type, data);
        QMetaType::destroy(type, data);
        return loaded && m_stream.status() == QDataStream::Ok;
    }

    QDataStream m_stream;
    qint64 m_size;
};

// The INI grammar of QSettings, far enough to find each value as QSettings will see it.
class IniScan
{
public:
    explicit IniScan(const QByteArray &data)
        : m_data(data)
    {
        // A UTF-8 byte order mark switches decoding from Latin-1 to UTF-8, and scanning starts
        // after its 3 bytes.
        if (m_data.startsWith("\xef\xbb\xbf")) {
            m_utf8 = true;
            m_pos = 3;
        }
    }

    // Returns the first problem found and stops there. The scan uses up m_pos, so one IniScan
    // object serves for one call.
    QString problem()
    {
        int lineStart = 0;
        int lineLength = 0;
        int equals = -1;
        while (nextLine(lineStart, lineLength, equals)) {
            // Section headers and lines without an equals sign carry no value to check.
            if (m_data.at(lineStart) == '[' || equals < 0)
                continue;
            const QByteArray key = m_data.mid(lineStart, equals - lineStart).trimmed();
            QStringList values;
            unescape(equals + 1, lineStart + lineLength, values);
            // A comma makes a value a list, and a typed form can stand in any element, so each one
            // is tested.
            for (const QString &value : values) {
                const QString reason = typedValueProblem(value);
                // Both arguments go into one arg() call, so a "%2" inside the key is not taken for
                // a placeholder.
                if (!reason.isEmpty())
                    return QStringLiteral("the value of \"%1\" %2").arg(QString::fromLatin1(key), reason);
            }
        }
        return QString();
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    static uint digitValue(char c)
    {
        if (c >= '0' && c <= '9')
            return uint(c - '0');
        if (c >= 'a' && c <= 'f')
            return uint(c - 'a' + 10);
        if (c >= 'A' && c <= 'F')
            return uint(c - 'A' + 10);
        // 99 is above both bases in use, 8 and 16, so any other character ends the number.
        return 99;
    }

    static QString typedValueProblem(const QString &value)
    {
        static const char *const typedForms[]
            = {"@ByteArray(", "@String(", "@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point("};
        // A leading "@@" is the escape for text that really starts with "@", so such a value is
        // plain text.
        if (!value.startsWith(QLatin1Char('@')) || value.startsWith(QLatin1String("@@")))
            return QString();
        for (const char *form : typedForms) {
            const QLatin1String prefix(form);
            if (!value.startsWith(prefix))
                continue;
            if (!value.endsWith(QLatin1Char(')')))
                return QStringLiteral("is cut off");
            const bool dateTime = prefix == QLatin1String("@DateTime(");
            // The remaining forms hold no variant stream, so the closing parenthesis is all that
            // is checked for them.
            if (!dateTime && prefix != QLatin1String("@Variant("))
                return QString();
            // The payload as QSettings hands it to QDataStream, closing parenthesis included.
            VariantStreamWalk walk(value.midRef(prefix.size()).toLatin1(),
                                   dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            return walk.walk() ? QString() : QStringLiteral("cannot be decoded");
        }
        return QString();
    }

    // One logical line: continuation escapes and quoted line breaks keep it going; ';' starts a comment.
    bool nextLine(int &lineStart, int &lineLength, int &equals)
    {
        // Sets lineStart and lineLength to the next line with content and equals to its first
        // unquoted "=", or -1. Leading blanks are skipped, and m_pos is left where the next call
        // goes on.
        const int size = m_data.size();
        bool inQuotes = false;
        equals = -1;
        lineStart = m_pos;
        while (lineStart < size && isSpace(m_data.at(lineStart)))
            ++lineStart;
        int i = lineStart;
        while (i < size) {
            const char ch = m_data.at(i++);
            if (ch == '=') {
                // Later equals signs belong to the value: in "a=b=c" the key is "a" and the value
                // "b=c".
                if (!inQuotes && equals < 0)
                    equals = i - 1;
            } else if (ch == '\n' || ch == '\r') {
                if (i == lineStart + 1) {
                    ++lineStart;
                } else if (!inQuotes) {
                    // Steps back so that the line excludes its break; the next call skips the
                    // break as leading space.
                    --i;
                    break;
                }
            } else if (ch == '\\') {
                if (i < size) {
                    // The character after a backslash is passed over unseen, so an escaped quote
                    // does not toggle inQuotes and an escaped break does not end the line. A
                    // two-character break counts as one.
                    const char escaped = m_data.at(i++);
                    if (i < size) {
                        const char next = m_data.at(i);
                        if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                            ++i;
                    }
                }
            } else if (ch == '"') {
                inQuotes = !inQuotes;
            } else if (ch == ';') {
                // A semicolon at the start of a line drops the whole comment, and the search goes
                // on with the next line inside the same call.
                if (i == lineStart + 1) {
                    while (i < size && m_data.at(i) != '\n' && m_data.at(i) != '\r')
                        ++i;
                    while (i < size && isSpace(m_data.at(i)))
                        ++i;
                    lineStart = i;
                } else if (!inQuotes) {
                    // A semicolon after content ends the line but is not consumed. The next call
                    // then meets it at its start and skips the rest as a comment.
                    --i;
                    break;
                }
            }
        }
        m_pos = i;
        lineLength = i - lineStart;
        // Only the end of the data gives a length of 0, because blank lines and comments have been
        // skipped by now.
        return lineLength > 0;
    }

    QString decoded(int from, int to) const
    {
        return m_utf8 ? QString::fromUtf8(m_data.constData() + from, to - from)
                      : QString::fromLatin1(m_data.constData() + from, to - from);
    }

    // Cuts spaces and tabs from the end but never goes below limit, which protects characters that
    // came from an escape or a quoted part.
    static void chopTrailingSpaces(QString &text, int limit)
    {
        int n = text.size();
        while (n > limit && (text.at(n - 1) == QLatin1Char(' ') || text.at(n - 1) == QLatin1Char('\t')))
            --n;
        text.truncate(n);
    }

    // The text of a value, or the elements of a list value, with escapes, quotes and commas resolved.
    void unescape(int from, int to, QStringList &out) const
    {
        static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                          {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
        // Builds one element at a time. The text a , "b, c" ,d gives three elements: "a" loses its
        // trailing space, "b, c" keeps its comma because of the quotes, and "d" follows.
        QString current;
        bool inQuotes = false;
        bool quoted = false;
        int i = from;
        auto skipSpaces = [&] {
            while (i < to && (m_data.at(i) == ' ' || m_data.at(i) == '\t'))
                ++i;
        };
        skipSpaces();
        // Length of current that trimming must leave alone. It moves up after each escape and each
        // closing quote, and returns to 0 for a new element.
        int chopLimit = 0;
        while (i < to) {
            const char ch = m_data.at(i);
            if (ch == '\\') {
                if (++i >= to)
                    break;
                const char code = m_data.at(i++);
                bool simple = false;
                for (const auto &escape : escapes) {
                    if (code == escape[0]) {
                        current += QLatin1Char(escape[1]);
                        simple = true;
                        break;
                    }
                }
                if (simple) {
                    chopLimit = current.size();
                    continue;
                }
                // Reads as many digits as follow, without a fixed length: \x41 gives 4 * 16 + 1 =
                // 65, and so does the octal \101. For octal, code itself is the first digit.
                if (code == 'x' || (code >= '0' && code <= '7')) {
                    const uint base = code == 'x' ? 16 : 8;
                    uint number = code == 'x' ? 0 : uint(code - '0');
                    bool digits = code != 'x';
                    while (i < to) {
                        const uint digit = digitValue(m_data.at(i));
                        if (digit >= base)
                            break;
                        number = number * base + digit; // wraps as Qt's does; only the low 16 bits count
                        digits = true;
                        ++i;
                    }
                    // \x with no hex digit after it adds nothing to the text.
                    if (digits)
                        current += QChar(ushort(number & 0xffff));
                    chopLimit = current.size();
                    continue;
                }
                // A backslash before a line break joins the lines and adds no character; the
                // second half of a two-character break is skipped too.
                if ((code == '\n' || code == '\r') && i < to) {
                    const char next = m_data.at(i);
                    if ((next == '\n' || next == '\r') && next != code)
                        ++i;
                }
                chopLimit = current.size();
            } else if (ch == '"') {
                ++i;
                quoted = true;
                inQuotes = !inQuotes;
                if (!inQuotes) {
                    // Blanks between a closing quote and the next comma are not part of the
                    // element.
                    skipSpaces();
                    chopLimit = current.size();
                }
            } else if (ch == ',' && !inQuotes) {
                // Once an element has had a quote, its trailing blanks are kept as they are.
                if (!quoted)
                    chopTrailingSpaces(current, chopLimit);
                out.append(current);
                current.clear();
                quoted = false;
                chopLimit = 0;
                ++i;
                skipSpaces();
            } else {
                // Copies a whole run in one go, so that a multi-byte UTF-8 character is decoded in
                // one piece. Starting at i + 1 takes in the current character even when it is a
                // comma inside quotes, so the loop always advances.
                int j = i + 1;
                while (j < to && m_data.at(j) != '\\' && m_data.at(j) != '"' && m_data.at(j) != ',')
                    ++j;
                current += decoded(i, j);
                i = j;
            }
        }
        if (!quoted)
            chopTrailingSpaces(current, chopLimit);
        // The last element has no comma after it and is added here; an empty value therefore gives
        // one empty string.
        out.append(current);
    }

    QByteArray m_data;
    bool m_utf8 = false;
    int m_pos = 0;
};

// Tab, line feed and carriage return pass, as do bytes from 0x80 up, which occur in Latin-1 and
// UTF-8 text.
bool holdsControlBytes(const QByteArray &data)
{
    for (const char c : data) {
        const uchar u = uchar(c);
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7f)
            return true;
    }
    return false;
}

} // namespace

QString SettingsFileCheck::problem(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links, so a link whose target is gone counts as missing. The second test
    // keeps it from passing as "no file"; it ends below as not a regular file.
    if (!info.exists() && !info.isSymLink())
        return QString();
    if (info.isDir())
        return QStringLiteral("it is a folder");
    if (!info.isFile())
        return QStringLiteral("it is not a regular file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be opened: %1").arg(file.errorString());
    const QByteArray data = file.readAll();
    // readAll() has no error result of its own, so a failed read would otherwise be judged by the
    // part that arrived.
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("it cannot be read: %1").arg(file.errorString());
    // An empty file is what an interrupted copy or a full disk leaves; kept aside, it tells what happened.
    if (data.isEmpty())
        return QStringLiteral("it is empty");
    // QSettings writes printable text only and escapes everything else.
    if (holdsControlBytes(data))
        return QStringLiteral("it holds binary data");
    return IniScan(data).problem();
}

QString SettingsFileCheck::usablePath(const QString &path)
{
    const QString reason = problem(path);
    if (reason.isEmpty())
        return path;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString aside = path + QStringLiteral(".broken-") + stamp;
    // Finds a name not yet taken, trying "-2", "-3" and so on after the stamp. A dangling link
    // also occupies a name, hence the second test.
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = path + QStringLiteral(".broken-%1-%2").arg(stamp).arg(n);
    // After a successful rename nothing is left at path, so returning it lets the caller start
    // with a new file there.
    if (!QDir().rename(path, aside)) {
        qWarning("Settings file %s cannot be read (%s) nor moved aside; this run keeps its settings in memory",
                 qPrintable(path), qPrintable(reason));
        return QString();
    }
    qWarning("Settings file %s cannot be read (%s); kept as %s, the defaults apply", qPrintable(path),
             qPrintable(reason), qPrintable(aside));
    return path;
}

bool SettingsFileCheck::readable(const QString &path)
{
    const QString reason = problem(path);
    if (reason.isEmpty())
        return true;
    qWarning("Settings file %s cannot be read (%s); it is ignored and the built-in defaults apply", qPrintable(path),
             qPrintable(reason));
    return false;
}

// The path comes from Qt, so it follows the organization and application names in force at the
// time of the call.
QString SettingsFileCheck::defaultSettingsPath()
{
    // Opening the settings only finds the lines of the file; values are decoded when first asked for.
    return QSettings().fileName();
}

} // namespace chatwire
