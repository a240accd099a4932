/*
 * Finds the uid that owns the peer socket of a loopback IPv4 TCP connection by asking the kernel's
 * sock_diag netlink interface about that one socket. loopback_peer_owner opens a NetlinkSocket,
 * sends the exact four-tuple request built by request_for, then reads one reply and checks it
 * before taking the uid. Any failure along the way yields nothing.
 */
#include "platform/gtk/loopback_peer.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace platform::gtk {

namespace {

// Owns the netlink descriptor for one lookup. fd stays negative when socket() failed, and the
// destructor closes only a valid one.
class NetlinkSocket {
 public:
  NetlinkSocket() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
  ~NetlinkSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct DiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

// The peer's socket is the one whose source is `peer` and destination `local`.
DiagRequest request_for(const sockaddr_in& local, const sockaddr_in& peer) {
  DiagRequest request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = 1;
  request.body.sdiag_family = AF_INET;
  request.body.sdiag_protocol = IPPROTO_TCP;
  // Every TCP state bit is set, so the socket matches whatever state it is in.
  request.body.idiag_states = ~0u;
  // Ports and addresses are copied in network byte order as sockaddr_in holds them, which is also
  // how the kernel expects them.
  request.body.id.idiag_sport = peer.sin_port;
  request.body.id.idiag_dport = local.sin_port;
  std::memcpy(request.body.id.idiag_src, &peer.sin_addr, sizeof peer.sin_addr);
  std::memcpy(request.body.id.idiag_dst, &local.sin_addr, sizeof local.sin_addr);
  // No cookie is known, so the kernel matches by the four-tuple alone.
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return request;
}

}  // namespace

std::optional<uid_t> loopback_peer_owner(const sockaddr_in& local, const sockaddr_in& peer) {
  const NetlinkSocket netlink;
  if (netlink.fd() < 0) return std::nullopt;
  const DiagRequest request = request_for(local, peer);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink.fd(), &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof request))
    return std::nullopt;

  alignas(nlmsghdr) std::array<char, 8192> buffer{};
  const ssize_t length = ::recv(netlink.fd(), buffer.data(), buffer.size(), 0);
  if (length <= 0) return std::nullopt;
  // An exact lookup answers with one message: the socket, or an error.
  const auto* reply = reinterpret_cast<const nlmsghdr*>(buffer.data());
  if (!NLMSG_OK(reply, static_cast<unsigned>(length)) || reply->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
    return std::nullopt;
  // The message follows its header (16 bytes, already aligned).
  const auto* socket = reinterpret_cast<const inet_diag_msg*>(buffer.data() + sizeof(nlmsghdr));
  // The reply's ports, also in network byte order, must name the peer's socket rather than some
  // other socket.
  if (socket->id.idiag_sport != peer.sin_port || socket->id.idiag_dport != local.sin_port)
    return std::nullopt;
  return static_cast<uid_t>(socket->idiag_uid);
}

}  // namespace platform::gtk
