// What the stand-in sockets stack and quillon-portbind, the helper that binds
// the product's privileged ports for it, say to each other over a
// socketpair (AF_UNIX, SOCK_SEQPACKET) that is the helper's standard input.
//
// The stack sends one request, exactly sizeof(portbind::request) bytes, and
// shuts down its side. The helper answers with one reply: error 0 with the
// bound socket attached (SCM_RIGHTS, one descriptor), or an errno value and
// nothing attached. Then it exits.
//
// Shared by the helper and the platform library: header only, so that the
// helper links nothing of ours.
#pragma once

#include <cstdint>

namespace portbind {

inline constexpr std::uint32_t REQUEST_MAGIC = 0x51504231;  // "QPB1"

// Bits of request::options.
inline constexpr std::uint32_t REUSE_ADDRESS = 1;  // SO_REUSEADDR before the bind

struct request {
  std::uint32_t magic;     // REQUEST_MAGIC
  std::int32_t family;     // AF_INET
  std::int32_t type;       // SOCK_STREAM
  std::int32_t protocol;   // 0 or IPPROTO_TCP
  std::uint32_t address;   // IPv4, network byte order
  std::uint32_t port;      // host byte order
  std::uint32_t options;   // REUSE_ADDRESS or 0
};
static_assert(sizeof(request) == 28);

struct reply {
  std::int32_t error;  // 0: the socket is attached
};

// The ports the product serves that may need the privilege: the gateway's
// port 34 and its fallback, port 80.
inline constexpr std::uint32_t ALLOWED_PORTS[] = {34, 80};

constexpr bool port_allowed(std::uint32_t port) {
  for (const std::uint32_t allowed : ALLOWED_PORTS) {
    if (port == allowed) return true;
  }
  return false;
}

}  // namespace portbind
