#include "topicpattern.h"

#include <cstring>

namespace chatwire {

namespace {
constexpr const char AnyGroup[] = "([\\s\\S]*)";
constexpr const char JidGroup[] = "([\\s\\S]*@[\\s\\S]*)";

bool startsWith(const std::string &text, size_t at, const char *prefix)
{
    return text.compare(at, std::strlen(prefix), prefix) == 0;
}

bool isLiteral(char c)
{
    return std::strchr("\\^$.|?*+()[]{}", c) == nullptr;
}
} // namespace

TopicPattern::TopicPattern(const char *patternText)
{
    const std::string pattern = patternText ? patternText : "";
    size_t at = 0;
    while (at < pattern.size() && isLiteral(pattern[at]))
        m_literal += pattern[at++];
    bool linear = true;
    while (linear && at < pattern.size()) {
        if (!m_groupNeedsAt.empty()) {
            linear = pattern[at] == '/';
            ++at;
        }
        if (linear && startsWith(pattern, at, AnyGroup)) {
            m_groupNeedsAt.push_back(false);
            at += std::strlen(AnyGroup);
        } else if (linear && m_groupNeedsAt.empty() && startsWith(pattern, at, JidGroup)) {
            m_groupNeedsAt.push_back(true);
            at += std::strlen(JidGroup);
        } else {
            linear = false;
        }
    }
    m_linear = linear;
    if (!m_linear) {
        m_expression.setPattern(QString::fromLatin1(pattern.c_str()));
        m_expression.optimize();
    }
}

int TopicPattern::captureCount() const
{
    return m_linear ? int(m_groupNeedsAt.size()) : m_expression.captureCount();
}

bool TopicPattern::match(const char *text, size_t size, std::vector<Capture> &captures) const
{
    captures.clear();
    if (!m_linear) {
        const QString topic = QString::fromUtf8(text, int(size));
        // Offsets are counted back into bytes by encoding the decoded text again, which holds only
        // when the topic was valid UTF-8 to begin with; invalid bytes widen into replacement
        // characters and would give offsets past the topic.
        if (topic.toUtf8() != QByteArray::fromRawData(text, int(size)))
            return false;
        const QRegularExpressionMatch found
            = m_expression.match(topic, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption);
        if (!found.hasMatch())
            return false;
        // Offsets in UTF-8 bytes, as the linear form gives them.
        for (int k = 1; k <= m_expression.captureCount(); ++k) {
            Capture capture;
            capture.start = size_t(topic.leftRef(found.capturedStart(k)).toUtf8().size());
            capture.length = size_t(found.capturedRef(k).toUtf8().size());
            captures.push_back(capture);
        }
        return true;
    }

    if (size < m_literal.size() || std::memcmp(text, m_literal.data(), m_literal.size()) != 0)
        return false;
    const size_t groups = m_groupNeedsAt.size();
    if (groups == 0)
        return true;

    // Group k ends at the (groups - k)-th "/" from the end; find those separators right to left.
    captures.resize(groups);
    size_t end = size;
    for (size_t k = groups; k-- > 1;) {
        size_t slash = end;
        while (slash > m_literal.size() && text[slash - 1] != '/')
            --slash;
        if (slash == m_literal.size())
            return false;
        captures[k].start = slash;
        captures[k].length = end - slash;
        end = slash - 1;
    }
    captures[0].start = m_literal.size();
    captures[0].length = end - m_literal.size();
    if (m_groupNeedsAt[0] && !std::memchr(text + captures[0].start, '@', captures[0].length))
        return false;
    return true;
}

} // namespace chatwire
