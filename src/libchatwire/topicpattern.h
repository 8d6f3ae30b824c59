#pragma once

#include <QRegularExpression>

#include <string>
#include <vector>

namespace chatwire {

// One pattern of the topic grammar, matched at the start of a topic as the regular expression it is
// written as would match it, but in time linear in the topic's length. The grammar's patterns are a
// literal start followed by greedy groups "([\s\S]*)" (or "([\s\S]*@[\s\S]*)" in first place)
// separated by "/", with nothing after the last group. Greedy groups take all they can, so the last
// group runs to the end and each earlier one ends at its "/" counted from the end; the "@" group
// matches exactly when the text it would take contains "@". A pattern of another form is handed to
// QRegularExpression as it stands.
class TopicPattern
{
public:
    explicit TopicPattern(const char *pattern);

    struct Capture
    {
        size_t start = 0;
        size_t length = 0;
    };
    // Whether the pattern matches at the start of text; captures receives the groups in order.
    bool match(const char *text, size_t size, std::vector<Capture> &captures) const;
    int captureCount() const;

private:
    bool m_linear = false;
    std::string m_literal;
    // Per group: whether it must contain "@".
    std::vector<bool> m_groupNeedsAt;
    QRegularExpression m_expression;
};

} // namespace chatwire
