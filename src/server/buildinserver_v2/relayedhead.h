#pragma once

#include <cstddef>
#include <string>

// The head of an answer relayed from another server, given lines of our own. Relayed answers come
// from the server's own address, so a relayed page would be a page of this server's origin, free
// to call every route and, in the client's web view, the bridge: the lines keep it in an origin of
// its own and stop the browser from reading its bytes as another type than the one declared.
// Interim answers (1xx) each get the lines too; the final answer's body passes as it comes.
class RelayedHead
{
public:
    enum class State { Waiting, Passing, Broken };

    static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
    static const char kAddedLines[];

    // Takes the next bytes from the target and appends what may go on to the client to out.
    // Broken: the bytes are no answer head, or one longer than kMaxHeadBytes.
    State feed(const char *data, std::size_t size, std::string &out);
    // Whether the final answer's head has gone out.
    bool passing() const { return m_passing; }

private:
    std::string m_pending;
    bool m_passing = false;
};
