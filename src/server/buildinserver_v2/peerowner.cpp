/*
 * Asks the Linux kernel, over a sock_diag netlink socket, which user owns the other end of a TCP
 * connection on this machine. One request naming the peer's socket goes out and one datagram is
 * read back; the first message in it that decides the matter gives the result. The netlink socket
 * lives for a single lookup, and uid is written only when the result is Found.
 */
#include "peerowner.h"

#include <cerrno>
#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct FdCloser
{
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

PeerOwner::Result PeerOwner::lookup(const sockaddr *local, const sockaddr *remote, uid_t *uid)
{
    // Both ends must share one family, since the request has a single family field for the pair.
    if (local->sa_family != remote->sa_family || (local->sa_family != AF_INET && local->sa_family != AF_INET6))
        return Result::Failed;

    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return Result::Failed;
    FdCloser closer{fd};
    // One second: without a reply recv then fails and the lookup ends as Failed instead of
    // blocking.
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message;
    std::memset(&message, 0, sizeof message);
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // No dump flag: the request is for one exact socket, not a list.
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = local->sa_family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    // All state bits set, so that no TCP state is left out.
    message.request.idiag_states = ~0u;
    // The peer's socket: its source is our remote end, its destination our local end.
    inet_diag_sockid &id = message.request.id;
    if (local->sa_family == AF_INET) {
        const auto *peer = reinterpret_cast<const sockaddr_in *>(remote);
        const auto *self = reinterpret_cast<const sockaddr_in *>(local);
        // For a client on port 50000 connected to our port 80, the source is 50000 and the
        // destination 80. Ports and addresses stay in network byte order, as sock_diag expects.
        id.idiag_sport = peer->sin_port;
        id.idiag_dport = self->sin_port;
        std::memcpy(id.idiag_src, &peer->sin_addr, sizeof peer->sin_addr);
        std::memcpy(id.idiag_dst, &self->sin_addr, sizeof self->sin_addr);
    } else {
        const auto *peer = reinterpret_cast<const sockaddr_in6 *>(remote);
        const auto *self = reinterpret_cast<const sockaddr_in6 *>(local);
        id.idiag_sport = peer->sin6_port;
        id.idiag_dport = self->sin6_port;
        std::memcpy(id.idiag_src, &peer->sin6_addr, sizeof peer->sin6_addr);
        std::memcpy(id.idiag_dst, &self->sin6_addr, sizeof self->sin6_addr);
    }
    // No cookie: the socket is matched by its addresses and ports alone.
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
        return Result::Failed;

    alignas(nlmsghdr) char buffer[8192];
    const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
    if (received < 0)
        return Result::Failed;
    int remaining = static_cast<int>(received);
    for (auto *reply = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(reply, remaining);
         reply = NLMSG_NEXT(reply, remaining)) {
        if (reply->nlmsg_type == NLMSG_ERROR) {
            const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(reply));
            // The kernel reports errors as negative errno values; ENOENT means that no such socket
            // exists.
            return error->error == -ENOENT ? Result::NotFound : Result::Failed;
        }
        if (reply->nlmsg_type == NLMSG_DONE)
            return Result::NotFound;
        if (reply->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
            const auto *found = static_cast<const inet_diag_msg *>(NLMSG_DATA(reply));
            *uid = found->idiag_uid;
            return Result::Found;
        }
    }
    return Result::NotFound;
}
