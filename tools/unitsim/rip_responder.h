// Answers RIP requests for a router: the routes it would announce, as RIP
// version 1 or 2 responses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/unitsim/unit_config.h"

namespace unitsim::rip {

using bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t command_request = 1;
inline constexpr std::uint8_t command_response = 2;
inline constexpr std::size_t header_size = 4;
inline constexpr std::size_t entry_size = 20;
inline constexpr std::size_t max_entries = 25;  // per datagram

// A request of any version: the header's command is 1.
bool is_request(const std::uint8_t* data, std::size_t size);

// The router's whole table, in as many datagrams of up to 25 routes as it
// takes (one with no routes for an empty table).
std::vector<bytes> responses(const router_desc& router);

}  // namespace unitsim::rip
