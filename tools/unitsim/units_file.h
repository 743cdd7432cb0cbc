// The units file: the units of one simulator and the router it answers
// for, one per line.
//
//   # a comment
//   unit address=10.231.1.100 mac=02-7E-C1-00-00-08 base=10000 ports=3
//        name=Lab-A description="pravin 1000" faults=twice,error-status
//   router version=1 routes=10.231.2.0/1,10.231.3.0/2
//
// (each on one line). Values with blanks are quoted, with \" and \\ inside
// the quotes. A `#` that starts a word starts a comment.
//
// unit: address (required), mac, serial (six digits), base, ports, name,
// description, faults: a comma list of silent, twice, error-status,
// community=NAME, long-form, truncated, no-port, port-zero.
// router (at most one): version 1 or 2, routes: a comma list of
// NETWORK/METRIC or NETWORK/MASK/METRIC (version 2 only), address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/unitsim/unit_desc.h"

namespace unitsim {

struct units_file {
  std::vector<unit_desc> units;  // identities as given, not completed
  std::optional<router_desc> router;

  bool operator==(const units_file&) const = default;
};

// `name` prefixes the errors ("NAME:LINE: ..."). Units without base or
// ports get the defaults. Throws config_error.
units_file parse_units_file(std::string_view text, const std::string& name, std::uint16_t default_base,
                            unsigned default_ports);

// Reads and parses the file at `path`. Throws config_error.
units_file read_units_file(const std::string& path, std::uint16_t default_base, unsigned default_ports);

}  // namespace unitsim
