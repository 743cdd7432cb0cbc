// A unit's hardware (Ethernet) address, and the serial number that our own
// units carry in it.
//
// Our units' addresses start 02-7E-C1 and hold the serial number in the
// last three bytes, shifted left by three bits. Some units report their
// address with each byte's bits in reverse order, which makes the prefix
// 40-7E-83. Any other prefix belongs to some other maker.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace unitsim {

using hardware_address = std::array<std::uint8_t, 6>;

inline constexpr std::uint32_t max_serial = 999999;  // six digits

// "02-7E-C1-01-E2-40" or with colons; nothing when it is not one.
std::optional<hardware_address> parse_hardware_address(std::string_view text);
// "02-7E-C1-01-E2-40".
std::string format_hardware_address(const hardware_address& address);

// The serial number in one of our addresses, in either bit order; nothing
// for another maker's address.
std::optional<std::uint32_t> serial_in(const hardware_address& address);
// Our address for a serial number (below 2^21).
hardware_address address_for_serial(std::uint32_t serial);
// "015432".
std::string serial_text(std::uint32_t serial);

}  // namespace unitsim
