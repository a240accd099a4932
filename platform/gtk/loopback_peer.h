#pragma once
// Who is at the other end of a loopback TCP connection. Any local user can
// connect to a port on loopback; the kernel's socket tables tell which user
// owns the peer's socket.

#include <sys/types.h>

#include <optional>

struct sockaddr_in;

namespace platform::gtk {

// The owner uid of the socket that connected from `peer` to `local` (both
// IPv4, as getpeername/getsockname give them), looked up by its four-tuple
// through NETLINK_SOCK_DIAG. Nothing when the kernel does not know the
// socket (it has gone) or cannot be asked.
std::optional<uid_t> loopback_peer_owner(const sockaddr_in& local, const sockaddr_in& peer);

}  // namespace platform::gtk
