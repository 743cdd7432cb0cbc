// unitsim's units file: the input as the file's text. It is taken, or
// refused with a config_error (any other exception ends the target as a
// crash); what it takes stays within what its form allows.
#include <arpa/inet.h>

#include "fuzz/support/fuzz_support.h"
#include "tools/unitsim/units_file.h"

namespace {

// Parses the text with a set of defaults and then checks each unit, and the router and the server
// where the file has them, against the limits of their fields. A text refused with config_error
// ends the run early, once its message is seen to start with the name given to the parser.
// Addresses count as valid when inet_pton takes them as dotted IPv4, so an empty one fails.
bool is_address(const std::string& text) {
  in_addr parsed{};
  return ::inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

void check_unit(const unitsim::unit_desc& unit) {
  fuzz::require(is_address(unit.address), "a unit has an IPv4 address");
  fuzz::require(unit.ports >= 1 && unit.ports <= unitsim::max_ports_per_unit, "a unit has 1 to 256 ports");
  // The sum of base port and port count is limited, not the base port alone: with 256 ports a base
  // of 65279 still passes and 65280 does not.
  fuzz::require(unit.base_port + unit.ports <= 65535u, "a unit's ports are TCP ports");
  fuzz::require(unit.name.size() <= unitsim::max_text_length && unit.description.size() <= unitsim::max_text_length,
                "texts fit an answer");
  fuzz::require(unit.serial.empty() || unit.serial.size() == 6, "a serial number has six digits");
  fuzz::require(unit.description_layout.a <= unitsim::ipx_messages::max_layout_byte &&
                    unit.description_layout.byte27 <= unitsim::ipx_messages::max_layout_byte,
                "the description layout is within its bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  unitsim::unit_desc defaults;
  // A unit left with this default address still passes check_unit, which an empty address would
  // not.
  defaults.address = "10.0.0.1";
  unitsim::units_file file;
  try {
    file = unitsim::parse_units_file(text, "fuzz", defaults);
  } catch (const unitsim::config_error& error) {
    fuzz::require(std::string_view(error.what()).starts_with("fuzz:"), "an error names the file and line");
    return 0;
  }
  for (const unitsim::unit_desc& unit : file.units) check_unit(unit);
  if (file.router) {
    fuzz::require(file.router->version == 1 || file.router->version == 2, "a router speaks RIP 1 or 2");
    // A router may go without an address, unlike a server or a unit.
    fuzz::require(file.router->address.empty() || is_address(file.router->address), "a router's address is IPv4");
    for (const unitsim::rip_route& route : file.router->routes) {
      // The upper end is included, since RIP uses 16 for a network that can't be reached.
      fuzz::require(route.metric >= 1 && route.metric <= 16, "a route's metric is 1 to 16");
      // RIP 1 has no field for a mask, so a route of that version must keep 0.
      fuzz::require(file.router->version == 2 || route.mask == 0, "version 1 routes have no mask");
    }
  }
  if (file.server) {
    fuzz::require(!file.server->name.empty() && file.server->name.size() <= unitsim::max_server_name_length,
                  "a server's name fits its bindery field");
    fuzz::require(is_address(file.server->address), "a server's address is IPv4");
  }
  return 0;
}
