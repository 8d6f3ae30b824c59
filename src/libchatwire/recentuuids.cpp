/*
 * A set spots repeats while a deque in arrival order picks which uuid to drop; one mutex keeps the
 * two in step.
 */
#include "recentuuids.h"

namespace chatwire {

RecentUuids::RecentUuids(size_t capacity)
    : m_capacity(capacity)
{
}

bool RecentUuids::remember(const std::string &uuid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_known.insert(uuid).second)
        return false;
    m_order.push_back(uuid);
    if (m_order.size() > m_capacity) {
        m_known.erase(m_order.front());
        m_order.pop_front();
    }
    return true;
}

} // namespace chatwire
