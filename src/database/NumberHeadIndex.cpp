#include "database/NumberHeadIndex.h"

#include <limits>

namespace {

// Left to right, each found occurrence skipped whole, as the store's replace() counts them.
int occurrences(const QString &text, const QString &part)
{
    int count = 0;
    for (int at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + part.size()))
        ++count;
    return count;
}

} // namespace

void NumberHeadIndex::add(const QStringList &numbers, const DataBase::HeadAndSex &head)
{
    const int row = m_heads.size();
    m_heads.append(head);
    for (const QString &number : numbers) {
        // An empty or NULL number never matches.
        if (!number.isEmpty() && !m_firstHolder.contains(number))
            m_firstHolder.insert(number, row);
    }
}

bool NumberHeadIndex::find(const QString &number, DataBase::HeadAndSex &head) const
{
    if (number.contains(QChar(0)))
        return false;
    // A stored number matches when it ends the number and occurs in it once: each ending of the
    // number is looked up, and the first contact of those that match wins.
    int first = std::numeric_limits<int>::max();
    for (int from = 0; from < number.size(); ++from) {
        const QString ending = number.mid(from);
        const auto holder = m_firstHolder.constFind(ending);
        if (holder != m_firstHolder.cend() && *holder < first && occurrences(number, ending) == 1)
            first = *holder;
    }
    head = first < m_heads.size() ? m_heads.at(first) : DataBase::HeadAndSex();
    return true;
}
