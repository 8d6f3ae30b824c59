#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>

namespace chatwire {

// The uuids of the last publications a session passed on. A broker that comes back after a restart
// may deliver a message again; its uuid is still here, so it is not reported as a new message.
class RecentUuids
{
public:
    explicit RecentUuids(size_t capacity = 4096);

    // True when uuid was not among the recent ones (it is remembered from now on).
    bool remember(const std::string &uuid);

private:
    const size_t m_capacity;
    std::mutex m_mutex;
    std::deque<std::string> m_order;
    std::unordered_set<std::string> m_known;
};

} // namespace chatwire
