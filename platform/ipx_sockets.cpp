#include "platform/ipx_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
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
    // One IPX network per IPv4 network: a second address in a subnet
    // already listed reaches no one the first does not.
    const std::uint32_t broadcast = i.address | ~i.mask;
    if (std::find(found.begin(), found.end(), broadcast) == found.end()) found.push_back(broadcast);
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

// Lets into the queue of UDP socket `fd` only what an IPX stack would
// deliver: datagrams of at least a header, checksum FF FF, whose length field
// is the datagram's length. What else arrives is dropped before any wait or
// receive sees it. The filter reads the datagram from its UDP header on.
bool accept_only_ipx(int fd) {
  constexpr std::uint32_t UDP_HEADER = 8;
  constexpr std::uint32_t CHECKSUM = UDP_HEADER;
  constexpr std::uint32_t LENGTH = UDP_HEADER + 2;
  constexpr std::uint32_t KEEP_ALL = 0xFFFFFFFF;
  // The jumps count the instructions they pass over, up to the last (drop).
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_LEN, 0),                                     // A = UDP length
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, UDP_HEADER + ipx::HEADER_SIZE, 0, 7),  // short: drop
      BPF_STMT(BPF_MISC | BPF_TAX, 0),                                           // X = UDP length
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, CHECKSUM),                              // A = checksum
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xFFFF, 0, 4),                         // not FF FF: drop
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, LENGTH),                                // A = length field
      BPF_STMT(BPF_ALU | BPF_ADD | BPF_K, UDP_HEADER),                           // A += UDP header
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_X, 0, 0, 1),                              // not the length: drop
      BPF_STMT(BPF_RET | BPF_K, KEEP_ALL),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) == 0;
}

// An IPv4 socket address of `ipv4` (network byte order) and `socket` (host
// byte order).
sockaddr_in inet_address(std::uint32_t ipv4, std::uint16_t socket) {
  sockaddr_in inet{};
  inet.sin_family = AF_INET;
  inet.sin_addr.s_addr = ipv4;
  inet.sin_port = htons(socket);
  return inet;
}

// The IPv4 address (network byte order) of the host that `node` names; none
// for the node of zeros, which names no host on an IPX network (0.0.0.0
// would reach this host), and for nodes that are no IPv4 address.
std::optional<std::uint32_t> host_of(const ipx::node_address& node) {
  const std::optional<std::uint32_t> ipv4 = ipx::ipv4_of_node(node);
  if (!ipv4 || *ipv4 == INADDR_ANY) return std::nullopt;
  return ipv4;
}

// The IPv4 address of the host that `a` names; false with WSAEADDRNOTAVAIL
// when its node names none.
bool host_to_inet(const ipx::address& a, sockaddr_in* inet) {
  const std::optional<std::uint32_t> ipv4 = host_of(a.node);
  if (!ipv4) return fail(WSAEADDRNOTAVAIL) == 0;
  *inet = inet_address(*ipv4, a.socket);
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
  int error = errno;
  // Unbound, the socket has received nothing yet when its filter is set.
  if (s && k == kind::datagram && !accept_only_ipx(s.get())) {
    error = errno;
    s.reset();
  }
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

bool local_to_inet(const sockaddr* address, int length, sockaddr_in* inet) {
  ipx::address a;
  if (!read_address(address, length, &a)) return false;
  if (a.node == ipx::node_address{}) {
    *inet = inet_address(INADDR_ANY, a.socket);
    return true;
  }
  return host_to_inet(a, inet);
}

bool peer_to_inet(const sockaddr* address, int length, sockaddr_in* inet) {
  ipx::address a;
  return read_address(address, length, &a) && host_to_inet(a, inet);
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
    const sockaddr_in any = inet_address(INADDR_ANY, 0);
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
  } else if (const std::optional<std::uint32_t> ipv4 = host_of(h.destination.node)) {
    targets.push_back(*ipv4);
  } else {
    return fail(WSAEADDRNOTAVAIL);
  }
  if (targets.empty()) return fail(WSAENETUNREACH);
  int error = 0;
  bool sent_any = false;
  for (const std::uint32_t target : targets) {
    const sockaddr_in inet = inet_address(target, h.destination.socket);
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
  for (;;) {
    sockaddr_in source{};
    socklen_t source_size = sizeof source;
    const ssize_t got = ::recvfrom(s, datagram.data(), datagram.size(), flags, reinterpret_cast<sockaddr*>(&source),
                                   &source_size);
    if (got < 0) return fail(wsa_error_from_errno(errno));
    // The socket's filter lets in IPX datagrams only; should anything else
    // get past it, it is passed over as if it had never come.
    const std::optional<ipx::packet> p = ipx::decode(datagram.data(), static_cast<std::size_t>(got));
    if (!p) continue;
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
