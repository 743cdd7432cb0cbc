// What unitsim is asked to play: the units, where jobs go, and the faults.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace unitsim {

inline constexpr std::uint16_t default_base_port = 10000;
inline constexpr unsigned default_port_count = 2;

// One unit: printer port P (1-based) listens on base_port + P.
struct unit_desc {
  std::string address;  // dotted IPv4
  std::uint16_t base_port = default_base_port;
  unsigned ports = default_port_count;

  std::uint16_t tcp_port(unsigned position) const {
    return static_cast<std::uint16_t>(base_port + position);
  }
  bool operator==(const unit_desc&) const = default;
};

// Misbehaviour, the same for every printer port of every unit.
struct fault_options {
  // Ports refuse connections for this long after start.
  std::chrono::milliseconds refuse_for{0};
  // Bytes per second read from each connection; 0 reads at full speed.
  std::uint64_t read_rate = 0;
  // The first reset_times connections that deliver reset_after bytes are
  // reset there; reset_times 0 turns this off.
  std::uint64_t reset_after = 0;
  unsigned reset_times = 0;
  // Every connection stops being read for stall_for once it has delivered
  // stall_after bytes.
  std::optional<std::uint64_t> stall_after;
  std::chrono::milliseconds stall_for{0};

  bool operator==(const fault_options&) const = default;
};

struct sim_config {
  std::string jobs_dir;
  std::string ready_file;  // empty: none
  std::vector<unit_desc> units;
  fault_options faults;
  bool quiet = false;
  bool help = false;  // the caller prints usage_text() and stops

  bool operator==(const sim_config&) const = default;
};

// A command line that makes no sense; what() is meant for the user.
class config_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name. Throws config_error.
sim_config parse_command_line(const std::vector<std::string>& args);

// "ADDR[:BASE[:PORTS]]"; an empty BASE or PORTS takes the default given.
unit_desc parse_unit(std::string_view text, std::uint16_t default_base, unsigned default_ports);

// A byte count: digits with an optional K, M or G (binary multiples).
std::uint64_t parse_byte_count(std::string_view text, std::string_view what);

std::string usage_text();

}  // namespace unitsim
