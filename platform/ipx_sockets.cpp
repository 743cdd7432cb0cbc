#include "platform/ipx_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_interfaces.h"
#include "platform/ipx_wire.h"
#include "platform/last_error.h"
#include "platform/machine_settings.h"
#include "platform/unique_descriptor.h"

namespace plat::ipx_sockets {
namespace {

// Descriptors up to this are marked; a socket above it cannot be one of
// IPX (it is refused with WSAEMFILE).
constexpr int TABLE_SIZE = 1 << 16;
std::array<std::atomic<kind>, TABLE_SIZE> kinds{};
std::atomic<int> open_streams{0};

int fail(int code) {
  set_last_error(static_cast<DWORD>(code));
  return SOCKET_ERROR;
}

bool ipx_on() { return machine_setting("IPX", "1") != "0"; }

ipx::network_number local_network() {
  const std::string text = machine_setting("IPX Network", "00000001");
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  const bool sound = text.size() == 8 && end == text.c_str() + text.size() && value <= 0xFFFFFFFFUL;
  const std::uint32_t number = sound ? static_cast<std::uint32_t>(value) : 1;
  return {static_cast<std::uint8_t>(number >> 24), static_cast<std::uint8_t>(number >> 16),
          static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)};
}

// The IPv4 broadcast addresses (network byte order) of the interfaces that
// have one, or the one the machine's "IPX Broadcast" setting names.
std::vector<std::uint32_t> broadcast_addresses() {
  std::vector<std::uint32_t> found;
  if (const std::string named = machine_setting("IPX Broadcast", ""); !named.empty()) {
    in_addr address{};
    if (::inet_pton(AF_INET, named.c_str(), &address) == 1) found.push_back(address.s_addr);
    return found;
  }
  const auto interfaces = read_interface_addresses();
  if (!interfaces) return found;
  for (const interface_address& i : *interfaces) {
    // No mask known: no broadcast to work out (never the limited broadcast).
    if ((i.flags & IFF_BROADCAST) == 0 || (i.flags & IFF_UP) == 0 || i.mask == 0) continue;
    // The directed broadcast of the interface's network, whether or not the
    // interface was given a broadcast address of its own.
    if (i.mask == 0xFFFFFFFF || i.mask == htonl(0xFFFFFFFE)) continue;  // no broadcast on /31 and /32
    found.push_back(i.address | ~i.mask);
  }
  return found;
}

// The address that stands for "this machine" in a node: the first
// broadcast-capable interface's, else loopback's.
std::uint32_t own_address() {
  const auto interfaces = read_interface_addresses();
  if (interfaces) {
    for (const interface_address& i : *interfaces) {
      if ((i.flags & IFF_BROADCAST) != 0 && (i.flags & IFF_UP) != 0) return i.address;
    }
  }
  return htonl(INADDR_LOOPBACK);
}

ipx::address ipx_of(const sockaddr_in& inet) {
  ipx::address a;
  a.network = local_network();
  a.node = ipx::node_of_ipv4(inet.sin_addr.s_addr != INADDR_ANY ? inet.sin_addr.s_addr : own_address());
  a.socket = ntohs(inet.sin_port);
  return a;
}

bool read_address(const sockaddr* address, int length, ipx::address* a) {
  if (address == nullptr || length < static_cast<int>(sizeof(ipx_sockaddr))) return fail(WSAEFAULT) == 0;
  ipx_sockaddr given{};
  std::memcpy(&given, address, sizeof given);
  if (given.family != WS_AF_IPX) return fail(WSAEAFNOSUPPORT) == 0;
  std::memcpy(a->network.data(), given.network, 4);
  std::memcpy(a->node.data(), given.node, 6);
  a->socket = ntohs(given.socket);
  return true;
}

// Puts an IPX address into a caller's buffer; false with WSAEFAULT when it
// does not fit.
bool write_address(const ipx::address& a, sockaddr* address, int* length) {
  if (*length < static_cast<int>(sizeof(ipx_sockaddr))) return fail(WSAEFAULT) == 0;
  ipx_sockaddr out{};
  out.family = WS_AF_IPX;
  std::memcpy(out.network, a.network.data(), 4);
  std::memcpy(out.node, a.node.data(), 6);
  out.socket = htons(a.socket);
  std::memcpy(address, &out, sizeof out);
  *length = sizeof out;
  return true;
}

void mark(SOCKET s, kind k) { kinds[static_cast<std::size_t>(s)].store(k, std::memory_order_release); }

// Takes one SPX socket from the machine's allowance; false past it.
bool take_stream() {
  const std::string text = machine_setting("SPX Sockets", "0");
  const long limit = std::strtol(text.c_str(), nullptr, 10);
  const int now = ++open_streams;
  if (limit > 0 && now > limit) {
    --open_streams;
    return false;
  }
  return true;
}

}  // namespace

kind kind_of(SOCKET s) {
  if (s < 0 || s >= TABLE_SIZE) return kind::none;
  return kinds[static_cast<std::size_t>(s)].load(std::memory_order_acquire);
}

SOCKET open(int type, int protocol) {
  if (!ipx_on()) return fail(WSAEAFNOSUPPORT);
  kind k = kind::none;
  if (type == SOCK_DGRAM && protocol == NSPROTO_IPX) k = kind::datagram;
  if ((type == SOCK_STREAM || type == SOCK_SEQPACKET) && protocol == NSPROTO_SPX) k = kind::stream;
  if (k == kind::none) return fail(WSAEPROTONOSUPPORT);
  if (k == kind::stream && !take_stream()) return fail(WSAENOBUFS);
  unique_fd s(::socket(AF_INET, (k == kind::datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0));
  const int error = errno;
  if (!s || s.get() >= TABLE_SIZE) {
    if (k == kind::stream) --open_streams;
    return fail(!s ? wsa_error_from_errno(error) : WSAEMFILE);
  }
  mark(s.get(), k);
  return s.release();
}

bool adopt_accepted(SOCKET s) {
  if (s >= TABLE_SIZE || !take_stream()) return fail(WSAENOBUFS) == 0;
  mark(s, kind::stream);
  return true;
}

void forget(SOCKET s) {
  if (kind_of(s) == kind::none) return;
  if (kinds[static_cast<std::size_t>(s)].exchange(kind::none) == kind::stream) --open_streams;
}

bool to_inet(const sockaddr* address, int length, sockaddr_in* inet) {
  ipx::address a;
  if (!read_address(address, length, &a)) return false;
  *inet = sockaddr_in{};
  inet->sin_family = AF_INET;
  inet->sin_port = htons(a.socket);
  if (a.node == ipx::node_address{}) {
    inet->sin_addr.s_addr = INADDR_ANY;
    return true;
  }
  const std::optional<std::uint32_t> ipv4 = ipx::ipv4_of_node(a.node);
  if (!ipv4) return fail(WSAEADDRNOTAVAIL) == 0;
  inet->sin_addr.s_addr = *ipv4;
  return true;
}

bool from_inet(const sockaddr_in& inet, sockaddr* address, int* length) {
  if (address == nullptr || length == nullptr) return true;
  return write_address(ipx_of(inet), address, length);
}

int send_datagram(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int to_length) {
  ipx::header h;
  if (!read_address(to, to_length, &h.destination)) return SOCKET_ERROR;
  if (length < 0 || static_cast<std::size_t>(length) > ipx::MAX_DATAGRAM - ipx::HEADER_SIZE) return fail(WSAEMSGSIZE);
  // An unbound socket takes a socket number now, as a send does on Windows.
  sockaddr_in local{};
  socklen_t local_size = sizeof local;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) return fail(wsa_error_from_errno(errno));
  if (local.sin_port == 0) {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) {
      return fail(wsa_error_from_errno(errno));
    }
  }
  h.source = ipx_of(local);
  std::vector<std::uint8_t> datagram(ipx::HEADER_SIZE + static_cast<std::size_t>(length));
  ipx::encode(h, reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length), datagram.data(),
              datagram.size());

  std::vector<std::uint32_t> targets;
  if (h.destination.node == ipx::BROADCAST_NODE) {
    targets = broadcast_addresses();
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  } else if (const std::optional<std::uint32_t> ipv4 = ipx::ipv4_of_node(h.destination.node)) {
    targets.push_back(*ipv4);
  } else {
    return fail(WSAEADDRNOTAVAIL);
  }
  if (targets.empty()) return fail(WSAENETUNREACH);
  int error = 0;
  bool sent_any = false;
  for (const std::uint32_t target : targets) {
    sockaddr_in inet{};
    inet.sin_family = AF_INET;
    inet.sin_addr.s_addr = target;
    inet.sin_port = htons(h.destination.socket);
    if (::sendto(s, datagram.data(), datagram.size(), flags | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&inet),
                 sizeof inet) < 0) {
      error = errno;
    } else {
      sent_any = true;
    }
  }
  return sent_any ? length : fail(wsa_error_from_errno(error));
}

int receive_datagram(SOCKET s, char* data, int length, int flags, sockaddr* from, int* from_length) {
  std::vector<std::uint8_t> datagram(ipx::MAX_DATAGRAM);
  int wait_flags = flags;
  for (;;) {
    sockaddr_in source{};
    socklen_t source_size = sizeof source;
    const ssize_t got = ::recvfrom(s, datagram.data(), datagram.size(), wait_flags,
                                   reinterpret_cast<sockaddr*>(&source), &source_size);
    if (got < 0) return fail(wsa_error_from_errno(errno));
    const std::optional<ipx::packet> p = ipx::decode(datagram.data(), static_cast<std::size_t>(got));
    if (!p) {
      // Not an IPX datagram: passed over, as the IPX stack never sees it.
      // A caller told the socket is readable must not wait on for it.
      wait_flags = flags | MSG_DONTWAIT;
      continue;
    }
    if (from != nullptr && from_length != nullptr) {
      // The sender as the IPv4 packet names it; the network as its header.
      ipx::address sender;
      sender.network = p->head.source.network;
      sender.node = ipx::node_of_ipv4(source.sin_addr.s_addr);
      sender.socket = ntohs(source.sin_port);
      if (!write_address(sender, from, from_length)) return SOCKET_ERROR;
    }
    const std::size_t room = length > 0 ? static_cast<std::size_t>(length) : 0;
    std::memcpy(data, p->data, std::min(room, p->size));
    if (p->size > room) return fail(WSAEMSGSIZE);
    return static_cast<int>(p->size);
  }
}

}  // namespace plat::ipx_sockets
