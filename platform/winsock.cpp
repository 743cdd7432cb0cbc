#include "platform/winsock.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/bind_helper.h"
#include "platform/host_interfaces.h"
#include "platform/ipx_sockets.h"
#include "platform/last_error.h"
#include "platform/machine_settings.h"
#include "platform/unique_descriptor.h"

namespace plat {
namespace {

using namespace std::chrono_literals;

std::atomic<int> startups{0};

// The version the machine's stack offers at most, from its setting ("1.1").
WORD stack_version() {
  const std::string text = machine_setting("Winsock Version", "1.1");
  unsigned major = 0, minor = 0;
  if (std::sscanf(text.c_str(), "%u.%u", &major, &minor) != 2 || major > 255 || minor > 255) return 0;
  return make_version(static_cast<BYTE>(major), static_cast<BYTE>(minor));
}

// Orders version words by major, then minor.
int version_rank(WORD version) { return (version & 0xFF) * 256 + (version >> 8); }

int fail(int code) {
  set_last_error(static_cast<DWORD>(code));
  return SOCKET_ERROR;
}

int fail_errno() { return fail(wsa_error_from_errno(errno)); }

bool started() {
  if (startups.load() > 0) return true;
  set_last_error(WSANOTINITIALISED);
  return false;
}

void copy_text(char* to, std::size_t size, const char* text) { std::snprintf(to, size, "%s", text); }

// Waits up to `limit` for the connect under way on `s` to end; its errno
// (0 when connected, ETIMEDOUT when nothing came in time). A connection the
// peer reset as soon as it took it was made all the same, as a blocking
// connect tells: the caller's next call on it sees the reset.
int wait_connected(SOCKET s, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{s, POLLOUT, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready == 0) return ETIMEDOUT;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error == ECONNRESET || error == EPIPE ? 0 : error;
  }
}

}  // namespace

int wsa_error_from_errno(int error) {
  switch (error) {
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;  // the peer reset or dropped the connection
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

int wsa_startup(WORD requested, wsa_data* data) {
  const WORD highest = stack_version();
  if (highest == 0 || version_rank(requested) < version_rank(make_version(1, 0))) return WSAVERNOTSUPPORTED;
  if (data != nullptr) {
    data->version = version_rank(requested) < version_rank(highest) ? requested : highest;
    data->high_version = highest;
    copy_text(data->description, sizeof data->description, "IP-Quillon stand-in sockets over BSD sockets");
    copy_text(data->system_status, sizeof data->system_status, "Running");
  }
  ++startups;
  return 0;
}

int wsa_cleanup() {
  int count = startups.load();
  while (count > 0 && !startups.compare_exchange_weak(count, count - 1)) {
  }
  return count > 0 ? 0 : fail(WSANOTINITIALISED);
}

int wsa_get_last_error() { return static_cast<int>(get_last_error()); }

SOCKET ws_socket(int family, int type, int protocol) {
  if (!started()) return INVALID_SOCKET;
  if (family == WS_AF_IPX) return ipx_sockets::open(type, protocol);
  const int s = ::socket(family, type | SOCK_CLOEXEC, protocol);
  return s < 0 ? fail_errno() : s;
}

int ws_closesocket(SOCKET s) {
  if (!started()) return SOCKET_ERROR;
  ipx_sockets::forget(s);
  return ::close(s) == 0 ? 0 : fail_errno();
}

int ws_connect(SOCKET s, const sockaddr* address, int length) {
  if (!started()) return SOCKET_ERROR;
  sockaddr_in spx_peer{};
  switch (ipx_sockets::kind_of(s)) {
    case ipx_sockets::kind::datagram: return fail(WSAEOPNOTSUPP);
    case ipx_sockets::kind::stream:
      if (!ipx_sockets::peer_to_inet(address, length, &spx_peer)) return SOCKET_ERROR;
      address = reinterpret_cast<const sockaddr*>(&spx_peer);
      length = sizeof spx_peer;
      break;
    case ipx_sockets::kind::none: break;
  }
  const int flags = ::fcntl(s, F_GETFL);
  if (flags < 0) return fail_errno();
  if ((flags & O_NONBLOCK) != 0) {
    // A connect under way is one that would block, as Windows tells it.
    if (::connect(s, address, static_cast<socklen_t>(length)) == 0) return 0;
    return fail(errno == EINPROGRESS ? WSAEWOULDBLOCK : wsa_error_from_errno(errno));
  }
  // A blocking connect waits as long as Windows does, not for the kernel's
  // last SYN retry.
  if (::fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) return fail_errno();
  int error = ::connect(s, address, static_cast<socklen_t>(length)) == 0 ? 0 : errno;
  if (error == EINPROGRESS) error = wait_connected(s, machine_setting_ms("Connect Timeout", 21s, 1h));
  ::fcntl(s, F_SETFL, flags);
  return error == 0 ? 0 : fail(wsa_error_from_errno(error));
}

int ws_send(SOCKET s, const char* data, int length, int flags) {
  if (!started()) return SOCKET_ERROR;
  const ssize_t sent = ::send(s, data, static_cast<std::size_t>(length), flags | MSG_NOSIGNAL);
  return sent < 0 ? fail_errno() : static_cast<int>(sent);
}

int ws_recv(SOCKET s, char* data, int length, int flags) {
  if (!started()) return SOCKET_ERROR;
  const ssize_t got = ::recv(s, data, static_cast<std::size_t>(length), flags);
  return got < 0 ? fail_errno() : static_cast<int>(got);
}

// A Windows datagram socket's receive buffer holds its size in bytes of
// datagrams; the kernel charges every datagram its whole bookkeeping, about
// 16 times a small answer's bytes. So the kernel is asked for that much more,
// past its usual limit where the process may (a burst of small answers that
// fits the Windows buffer then fits here too).
constexpr int DATAGRAM_BOOKKEEPING = 16;

int ws_setsockopt(SOCKET s, int level, int name, const void* value, int length) {
  if (!started()) return SOCKET_ERROR;
  int type = 0;
  socklen_t type_size = sizeof type;
  if (level == SOL_SOCKET && name == SO_RCVBUF && length == sizeof(int) &&
      ::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &type_size) == 0 && type == SOCK_DGRAM) {
    int bytes = 0;
    std::memcpy(&bytes, value, sizeof bytes);
    const long long wanted = static_cast<long long>(bytes) * DATAGRAM_BOOKKEEPING;
    const int kernel_bytes = wanted > INT32_MAX / 2 ? INT32_MAX / 2 : static_cast<int>(wanted);
    if (::setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &kernel_bytes, sizeof kernel_bytes) == 0) return 0;
    return ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &kernel_bytes, sizeof kernel_bytes) == 0 ? 0 : fail_errno();
  }
  return ::setsockopt(s, level, name, value, static_cast<socklen_t>(length)) == 0 ? 0 : fail_errno();
}

int ws_ioctl_nonblocking(SOCKET s, bool on) {
  if (!started()) return SOCKET_ERROR;
  const int flags = ::fcntl(s, F_GETFL);
  if (flags < 0) return fail_errno();
  const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(s, F_SETFL, wanted) == 0 ? 0 : fail_errno();
}

int ws_shutdown(SOCKET s, int how) {
  if (!started()) return SOCKET_ERROR;
  int direction = 0;
  switch (how) {
    case SD_RECEIVE: direction = SHUT_RD; break;
    case SD_SEND: direction = SHUT_WR; break;
    case SD_BOTH: direction = SHUT_RDWR; break;
    default: return fail(WSAEINVAL);
  }
  return ::shutdown(s, direction) == 0 ? 0 : fail_errno();
}

// The kernel counts the sequence numbers between the last one sent and the
// last one acknowledged; a shutdown's end-of-data mark takes one of them
// until it is acknowledged, in the states that follow a shutdown.
int ws_ioctl_unacknowledged(SOCKET s, DWORD* bytes) {
  if (!started()) return SOCKET_ERROR;
  int queued = 0;
  if (::ioctl(s, SIOCOUTQ, &queued) != 0) return fail_errno();
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return fail_errno();
  const bool end_mark_out = info.tcpi_state == TCP_FIN_WAIT1 || info.tcpi_state == TCP_CLOSING ||
                            info.tcpi_state == TCP_LAST_ACK;
  if (end_mark_out && queued > 0) --queued;
  *bytes = static_cast<DWORD>(queued);
  return 0;
}

// A port below 1024 that the kernel refuses for want of the privilege is one
// Windows lets any program bind: the product's own are bound by the bind
// helper (bind_helper.h).
int ws_bind(SOCKET s, const sockaddr* address, int length) {
  if (!started()) return SOCKET_ERROR;
  sockaddr_in local{};
  const bool ipx = ipx_sockets::kind_of(s) != ipx_sockets::kind::none;
  if (ipx) {
    if (!ipx_sockets::local_to_inet(address, length, &local)) return SOCKET_ERROR;
    address = reinterpret_cast<const sockaddr*>(&local);
    length = sizeof local;
  }
  if (::bind(s, address, static_cast<socklen_t>(length)) == 0) return 0;
  int error = errno;
  if (error == EACCES && !ipx) error = bind_helper::bind(s, address, length);
  return error == 0 ? 0 : fail(wsa_error_from_errno(error));
}

int ws_listen(SOCKET s, int backlog) {
  if (!started()) return SOCKET_ERROR;
  return ::listen(s, backlog) == 0 ? 0 : fail_errno();
}

SOCKET ws_accept(SOCKET s, sockaddr* address, int* length) {
  if (!started()) return INVALID_SOCKET;
  sockaddr_in peer{};
  socklen_t peer_size = sizeof peer;
  // As on Windows, the new socket has the listener's properties, among them
  // non-blocking mode.
  const int listener_flags = ::fcntl(s, F_GETFL);
  const int accept_flags = SOCK_CLOEXEC | (listener_flags >= 0 && (listener_flags & O_NONBLOCK) != 0 ? SOCK_NONBLOCK : 0);
  unique_fd accepted(::accept4(s, reinterpret_cast<sockaddr*>(&peer), &peer_size, accept_flags));
  if (!accepted) return fail_errno();
  if (ipx_sockets::kind_of(s) == ipx_sockets::kind::stream) {
    if (!ipx_sockets::adopt_accepted(accepted.get())) return INVALID_SOCKET;
    // Marked as SPX, it is closed as a machine socket.
    unique_socket adopted(accepted.release());
    if (!ipx_sockets::from_inet(peer, address, length)) return INVALID_SOCKET;
    return adopted.release();
  }
  if (address != nullptr && length != nullptr) {
    const int copied = std::min(*length, static_cast<int>(peer_size));
    std::memcpy(address, &peer, static_cast<std::size_t>(std::max(copied, 0)));
    *length = static_cast<int>(peer_size);
  }
  return accepted.release();
}

int ws_getsockname(SOCKET s, sockaddr* address, int* length) {
  if (!started()) return SOCKET_ERROR;
  if (ipx_sockets::kind_of(s) == ipx_sockets::kind::none) {
    socklen_t size = length != nullptr ? static_cast<socklen_t>(*length) : 0;
    if (::getsockname(s, address, &size) != 0) return fail_errno();
    if (length != nullptr) *length = static_cast<int>(size);
    return 0;
  }
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &size) != 0) return fail_errno();
  return ipx_sockets::from_inet(local, address, length) ? 0 : SOCKET_ERROR;
}

// The Windows stack lets a datagram go to a subnet's directed broadcast
// address without the broadcast option; only the limited broadcast address
// needs it. The kernel asks it for both, so it is granted for the former.
int ws_sendto(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int to_length) {
  if (!started()) return SOCKET_ERROR;
  if (ipx_sockets::kind_of(s) == ipx_sockets::kind::datagram) {
    return ipx_sockets::send_datagram(s, data, length, flags, to, to_length);
  }
  const auto send_once = [&] {
    return ::sendto(s, data, static_cast<std::size_t>(length), flags | MSG_NOSIGNAL, to,
                    static_cast<socklen_t>(to_length));
  };
  ssize_t sent = send_once();
  const bool limited = to != nullptr && to->sa_family == AF_INET &&
                       reinterpret_cast<const sockaddr_in*>(to)->sin_addr.s_addr == INADDR_BROADCAST;
  if (sent < 0 && errno == EACCES && !limited) {
    const int on = 1;
    if (::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0) sent = send_once();
  }
  return sent < 0 ? fail_errno() : static_cast<int>(sent);
}

// A datagram longer than the buffer fills it and fails with WSAEMSGSIZE, as
// on Windows; the rest of it is lost.
int ws_recvfrom(SOCKET s, char* data, int length, int flags, sockaddr* from, int* from_length) {
  if (!started()) return SOCKET_ERROR;
  if (ipx_sockets::kind_of(s) == ipx_sockets::kind::datagram) {
    return ipx_sockets::receive_datagram(s, data, length, flags, from, from_length);
  }
  int type = 0;
  socklen_t type_size = sizeof type;
  const bool datagram = ::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &type_size) == 0 && type == SOCK_DGRAM;
  socklen_t size = from_length != nullptr ? static_cast<socklen_t>(*from_length) : 0;
  const ssize_t got = ::recvfrom(s, data, static_cast<std::size_t>(length), flags | (datagram ? MSG_TRUNC : 0), from,
                                 from != nullptr ? &size : nullptr);
  if (got < 0) return fail_errno();
  if (from_length != nullptr) *from_length = static_cast<int>(size);
  if (got > length) return fail(WSAEMSGSIZE);
  return static_cast<int>(got);
}

int ws_gethostname(char* name, int length) {
  if (!started()) return SOCKET_ERROR;
  const std::string set = machine_setting("Host Name", "");
  if (!set.empty()) {
    if (length <= 0 || set.size() >= static_cast<std::size_t>(length)) return fail(WSAEFAULT);
    std::memcpy(name, set.c_str(), set.size() + 1);
    return 0;
  }
  if (::gethostname(name, static_cast<std::size_t>(length)) != 0 || std::memchr(name, '\0', length) == nullptr) {
    return fail(WSAEFAULT);
  }
  return 0;
}

bool ws_resolve_name(const char* name, std::uint32_t* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return true;
}

std::string ws_reverse_lookup(std::uint32_t address) {
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = address;
  char host[NI_MAXHOST];
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&from), sizeof from, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0) {
    return {};
  }
  return host;
}

bool ws_interface_addresses(std::vector<std::uint32_t>* addresses) {
  if (!started()) return false;
  const auto found = read_interface_addresses();
  if (!found) {
    fail_errno();
    return false;
  }
  addresses->clear();
  for (const interface_address& entry : *found) {
    if ((entry.flags & IFF_UP) != 0) addresses->push_back(entry.address);
  }
  return true;
}

int ws_select(int count, fd_set* readable, fd_set* writable, fd_set* failed, const timeval* timeout) {
  if (!started()) return SOCKET_ERROR;
  timeval left{};
  timeval* wait = nullptr;
  if (timeout != nullptr) {
    left = *timeout;
    wait = &left;
  }
  const int ready = ::select(count, readable, writable, failed, wait);
  return ready < 0 ? fail_errno() : ready;
}

}  // namespace plat
