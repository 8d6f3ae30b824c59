/*
 * Rewrites the head of a relayed HTTP answer while its bytes arrive in pieces of any size. Bytes
 * gather in m_pending until a blank line completes a head, which then goes to out with the added
 * lines right after its status line. Once a final head is through, later bytes are appended to out
 * unchanged, so one object serves one answer.
 */
#include "relayedhead.h"

namespace {

// The end of the header block: the blank line, written with CR LF or a bare LF.
bool headEnd(const std::string &text, std::size_t *headSize, std::size_t *blankSize)
{
    const std::size_t crlf = text.find("\r\n\r\n");
    const std::size_t lf = text.find("\n\n");
    if (crlf == std::string::npos && lf == std::string::npos)
        return false;
    // The earlier blank line wins, so a body holding the other form is not taken for the end.
    if (lf == std::string::npos || (crlf != std::string::npos && crlf < lf)) {
        *headSize = crlf + 2;
        *blankSize = 2;
    } else {
        *headSize = lf + 1;
        *blankSize = 1;
    }
    return true;
}

// "HTTP/1.x nnn ...": the status code, or -1.
int statusOf(const std::string &line)
{
    // Twelve characters are the least that make line[8] to line[11] readable.
    if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || line[8] != ' ')
        return -1;
    int code = 0;
    for (std::size_t i = 9; i < 12; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return -1;
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

} // namespace

const char RelayedHead::kAddedLines[] = "Content-Security-Policy: sandbox\r\nX-Content-Type-Options: nosniff\r\n";

RelayedHead::State RelayedHead::feed(const char *data, std::size_t size, std::string &out)
{
    if (m_passing) {
        out.append(data, size);
        return State::Passing;
    }
    m_pending.append(data, size);
    for (;;) {
        std::size_t headSize = 0;
        std::size_t blankSize = 0;
        if (!headEnd(m_pending, &headSize, &blankSize))
            return m_pending.size() > kMaxHeadBytes ? State::Broken : State::Waiting;
        // One large piece can bring an overlong head together with its end, which the check above
        // does not see.
        if (headSize > kMaxHeadBytes)
            return State::Broken;
        const std::size_t lineEnd = m_pending.find('\n');
        std::string statusLine = m_pending.substr(0, lineEnd);
        if (!statusLine.empty() && statusLine.back() == '\r')
            statusLine.pop_back();
        const int code = statusOf(statusLine);
        if (code < 100)
            return State::Broken;
        out += statusLine + "\r\n" + kAddedLines;
        // With no headers this appends nothing: "HTTP/1.1 200 OK\r\n\r\n" has lineEnd 16 and
        // headSize 17.
        out.append(m_pending, lineEnd + 1, headSize - lineEnd - 1);
        out.append(m_pending, headSize, blankSize);
        m_pending.erase(0, headSize + blankSize);
        // Another head follows an interim answer; after a switch of protocols no HTTP does.
        if (code >= 200 || code == 101) {
            m_passing = true;
            out += m_pending;
            m_pending.clear();
            return State::Passing;
        }
    }
}
