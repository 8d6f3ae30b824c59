#pragma once

#include <sys/types.h>

struct sockaddr;

// The owner of the other end of a TCP connection on this machine, read from the kernel's socket
// table (netlink sock_diag). Only works for peers on this host; a peer elsewhere is not found.
class PeerOwner
{
public:
    enum class Result { Found, NotFound, Failed };

    // local and remote are the accepted socket's own and peer addresses (both of one family).
    static Result lookup(const sockaddr *local, const sockaddr *remote, uid_t *uid);
};
