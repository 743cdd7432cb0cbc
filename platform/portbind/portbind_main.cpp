// quillon-portbind: binds one of the product's privileged ports for a program
// of ours that runs without the privilege, as Windows lets any program bind
// them. The installation gives it cap_net_bind_service; it links only the C
// and C++ runtimes, so the loader's secure mode, which such a program runs
// in, finds everything it needs in the system's library folders.
//
// Its standard input is one end of a socketpair (portbind_protocol.h). It
// reads one request of bounded size, checks every field (IPv4, a TCP stream
// socket, a port of portbind::ALLOWED_PORTS, no option it does not know),
// binds a new socket as asked, hands it back and exits. It takes nothing
// else from its caller (no argument, environment variable, path or
// descriptor) and starts no program.
//
// Exit code 0 when it handed a bound socket back, 1 otherwise.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/portbind/portbind_protocol.h"
#include "platform/unique_descriptor.h"

namespace {

constexpr int REQUEST_SOCKET = 0;

// The request, or false when what came is not exactly one: too short, too
// long, or with descriptors attached (which the kernel drops, as there is no
// room for them).
bool read_request(portbind::request& request) {
  char buffer[sizeof request + 1];
  iovec part{buffer, sizeof buffer};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  ssize_t got = 0;
  do {
    got = ::recvmsg(REQUEST_SOCKET, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof request) || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) return false;
  std::memcpy(&request, buffer, sizeof request);
  return true;
}

// 0 for a request the helper serves, else the errno it refuses with:
// EINVAL for a malformed one, EACCES for one it does not serve.
int refusal(const portbind::request& request) {
  if (request.magic != portbind::REQUEST_MAGIC || (request.options & ~portbind::REUSE_ADDRESS) != 0) return EINVAL;
  const bool tcp = request.type == SOCK_STREAM && (request.protocol == 0 || request.protocol == IPPROTO_TCP);
  if (request.family != AF_INET || !tcp || !portbind::port_allowed(request.port)) return EACCES;
  return 0;
}

// A new TCP socket bound as the request asks; -1 with `error` set when it
// cannot be made.
int bound_socket(const portbind::request& request, int& error) {
  plat::unique_fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!s) {
    error = errno;
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(request.port));
  address.sin_addr.s_addr = request.address;
  const int on = 1;
  const bool reuse = (request.options & portbind::REUSE_ADDRESS) != 0;
  if ((!reuse || ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0) &&
      ::bind(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return s.release();
  }
  error = errno;
  return -1;
}

// The reply: `error`, with socket `s` attached when it is one.
bool send_reply(int error, int s) {
  portbind::reply answer{error};
  iovec part{&answer, sizeof answer};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof s)] = {};
  if (s >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof s);
    std::memcpy(CMSG_DATA(header), &s, sizeof s);
  }
  return ::sendmsg(REQUEST_SOCKET, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof answer);
}

}  // namespace

int main() {
  portbind::request request{};
  int error = read_request(request) ? refusal(request) : EINVAL;
  const int s = error == 0 ? bound_socket(request, error) : -1;
  return send_reply(error, s) && s >= 0 ? 0 : 1;
}
