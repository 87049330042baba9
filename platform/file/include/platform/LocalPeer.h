#pragma once
// Whether the process at the other end of a connected local (Unix domain)
// socket runs as the given user: the peer check every private socket of
// the suite makes before it trusts a message (the kernel's SO_PEERCRED, so
// a peer cannot claim another user).

#include <sys/socket.h>
#include <sys/types.h>

namespace platform {

inline bool LocalPeerRunsAs(int fd, uid_t uid) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == uid;
}

}  // namespace platform
