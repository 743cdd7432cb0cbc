/*
 * Encodes a router's routes as RIP responses, high byte first, and recognises requests by their
 * command byte alone. A single cursor runs through the table across datagrams.
 */
#include "tools/unitsim/rip_responder.h"

#include <algorithm>

namespace unitsim::rip {

namespace {

constexpr std::uint16_t family_inet = 2;

void put16(bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
  out.push_back(static_cast<std::uint8_t>(value & 0xff));
}

void put32(bytes& out, std::uint32_t value) {
  put16(out, value >> 16);
  put16(out, value & 0xffff);
}

}  // namespace

bool is_request(const std::uint8_t* data, std::size_t size) {
  // The size is tested first, so null data with size 0 is never read.
  return size >= header_size && data[0] == command_request;
}

std::vector<bytes> responses(const router_desc& router) {
  std::vector<bytes> datagrams;
  std::size_t next = 0;
  // The body runs at least once, which gives an empty table its bare header.
  do {
    bytes out = {command_response, static_cast<std::uint8_t>(router.version), 0, 0};
    // For 51 routes the end is 25, then 50, then 51.
    const std::size_t end = std::min(router.routes.size(), next + max_entries);
    for (; next < end; ++next) {
      const rip_route& route = router.routes[next];
      put16(out, family_inet);
      put16(out, 0);  // route tag; must be zero in version 1
      put32(out, route.network);
      // Subnet mask and next hop: version 2 only, zero in version 1.
      put32(out, router.version >= 2 ? route.mask : 0);
      put32(out, 0);
      put32(out, route.metric);
    }
    datagrams.push_back(std::move(out));
  } while (next < router.routes.size());
  return datagrams;
}

}  // namespace unitsim::rip
