// The bindery of the NetWare server that the simulator plays, and its
// answers to the requests of netware/bindery_protocol.h.
//
// The bindery holds two objects for every IPX unit, in the order of the
// configuration: unit k (from 0) gives "NAME" with id 2k+1, its TALMIR
// service, and "NAME-HTML" with id 2k+2, its web pages. Both are of type
// 0x0414 and have the property NET_ADDRESS: the network, the node of the
// unit's address and the socket (TLM resp. HTTP) in its first 12 bytes, the
// rest zero. The objects of a unit with the fault no-net-address have no
// property at all.
//
// Immutable once made: safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netware/bindery_protocol.h"
#include "platform/ipx_wire.h"
#include "tools/unitsim/unit_desc.h"

namespace unitsim {

inline constexpr const char* net_address_property = "NET_ADDRESS";

// Whether `name` matches `pattern`, where * stands for any run of
// characters and ? for one; letters compare without regard to case.
bool bindery_name_matches(std::string_view pattern, std::string_view name);

class bindery_server {
 public:
  struct object {
    std::uint32_t id = 0;
    std::uint16_t type = 0;
    std::string name;
    std::optional<ipx::address> net_address;
  };

  // The IPX units among `units` fill the bindery.
  bindery_server(const std::vector<unit_desc>& units, const ipx::network_number& network);

  bindery::answer answer(const bindery::request& request) const;

  const std::vector<object>& objects() const { return objects_; }

 private:
  bindery::answer scan(const bindery::request& request) const;
  bindery::answer read_property(const bindery::request& request) const;

  std::vector<object> objects_;  // by id
};

}  // namespace unitsim
