/*
 * Turns the command line into a checked sim_config, with config_error for bad input.
 * parse_command_line() reads the options before it makes a unit, then takes the units of the file,
 * adds those of --unit and hands the joined list to the checks. The order at the end counts:
 * check_overlaps() needs to know whether the search is on, complete_identities() fills in missing
 * macs, serial numbers, names and descriptions, and check_ipx_names() then measures the finished
 * names. Ports and counts are held in 64 bits until their range has been checked, and narrowed
 * after that.
 */
#include "tools/unitsim/unit_config.h"

#include <arpa/inet.h>

#include <cctype>
#include <limits>
#include <set>
#include <utility>

#include "tools/unitsim/units_file.h"

namespace unitsim {

namespace {

// The ULL factor makes the limit a 64-bit product: 365 * 24 * 3600 * 1000 is 31536000000, which
// would overflow a 32-bit int. Exactly a year still passes.
std::chrono::milliseconds parse_ms(std::string_view text, std::string_view what) {
  const std::uint64_t value = parse_number(text, what);
  // Beyond a year is a typo; it also keeps clock arithmetic far from overflow.
  if (value > 365ULL * 24 * 3600 * 1000) throw config_error(std::string(what) + ": too long");
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(value));
}

// How many connections a fault takes: at least 1.
unsigned parse_times(std::string_view text, std::string_view what) {
  const std::uint64_t times = parse_number(text, what);
  // The upper bound is tested before the cast: with a 32-bit unsigned, 4294967296 would otherwise
  // turn into 0, which the lower bound is there to refuse.
  if (times < 1 || times > std::numeric_limits<unsigned>::max()) {
    throw config_error(std::string(what) + ": must be at least 1");
  }
  return static_cast<unsigned>(times);
}

// Port 0 is refused because bind() reads it as any free port, which a test could not foresee.
// 65536 would become 0 in the cast, so the range is checked in 64 bits first.
std::uint16_t parse_udp_port(std::string_view text, std::string_view what) {
  const std::uint64_t port = parse_number(text, what);
  if (port < 1 || port > 65535) throw config_error(std::string(what) + ": must be 1..65535");
  return static_cast<std::uint16_t>(port);
}

bool speaks_ipx(const std::vector<unit_desc>& units) {
  for (const unit_desc& unit : units) {
    if (unit.protocols.ipx) return true;
  }
  return false;
}

// "ADDR:PORT" in errors.
std::string where(const unit_desc& unit, std::uint16_t port) { return unit.address + ":" + std::to_string(port); }

// The TCP ports of one unit do not collide: printer ports, web port and
// SPX sockets. The web port may be the HTTP socket: one server gives both.
void check_unit_ports(const unit_desc& unit) {
  // Each entry pairs a port with the word the error message uses for it. SPX is played over TCP on
  // the unit's address, so its sockets draw on the same numbers as the printer ports. A protocol
  // the unit does not speak adds nothing, so its leftover settings cannot cause an error.
  std::vector<std::pair<std::uint16_t, const char*>> taken;
  if (unit.protocols.ip) {
    for (unsigned position = 1; position <= unit.ports; ++position) taken.emplace_back(unit.tcp_port(position), "printer port");
  }
  if (unit.protocols.ipx) {
    taken.emplace_back(unit.tlm_socket, "tlm-socket");
    taken.emplace_back(unit.http_socket, "http-socket");
  }
  // An http_port of 0 means no web port. One equal to the HTTP socket is left out of the list,
  // because the comparison below would report it as a clash; without IPX that socket is not in the
  // list, and the port is added like any other.
  if (unit.protocols.ip && unit.http_port != 0 && !(unit.protocols.ipx && unit.http_port == unit.http_socket)) {
    taken.emplace_back(unit.http_port, "http-port");
  }
  for (std::size_t i = 0; i < taken.size(); ++i) {
    // Each pair is compared once, the later entry against the earlier ones. For an IP unit with
    // base 10000, 2 ports and http-port 10002, the third entry meets the second, and the error
    // says that http-port is also its printer port.
    for (std::size_t j = 0; j < i; ++j) {
      if (taken[i].first == taken[j].first) {
        throw config_error("unit " + where(unit, taken[i].first) + ": " + taken[i].second + " is also its " +
                           taken[j].second);
      }
    }
  }
}

// Two units may share an address, but not a port; and not an address at
// all once they answer a search, which goes by address, as IPX does.
void check_overlaps(const std::vector<unit_desc>& units, bool search) {
  // One IPX unit anywhere in the list makes the address rule hold for all units, even for two that
  // speak IP alone.
  const bool by_address = search || speaks_ipx(units);
  for (std::size_t i = 0; i < units.size(); ++i) {
    check_unit_ports(units[i]);
    for (std::size_t j = 0; j < i; ++j) {
      const unit_desc& unit = units[i];
      const unit_desc& other = units[j];
      if (other.address != unit.address) continue;
      if (by_address) throw config_error("two units on " + unit.address + " would answer the search as one");
      // A unit's ports run from base + 1 to base + ports, and the common 1 cancels out of both
      // comparisons. Bases 10000 and 10002 with 2 ports each pass, since 10002 < 10002 is false
      // (10001-10002 beside 10003-10004). Bases 10000 and 10001 fail: both comparisons hold, and
      // port 10002 belongs to both.
      const bool overlap = other.base_port < unit.base_port + unit.ports &&
                           unit.base_port < other.base_port + other.ports;
      if (overlap) {
        throw config_error("unit " + unit.address + ":" + std::to_string(unit.base_port) +
                           ": ports overlap another unit on " + unit.address);
      }
    }
  }
}

// After complete_identities(): every IPX unit's name fits its answers.
void check_ipx_names(const std::vector<unit_desc>& units) {
  for (const unit_desc& unit : units) {
    if (unit.protocols.ipx && unit.name.size() > max_ipx_name_length) {
      throw config_error("unit " + unit.address + ": an IPX unit's name has at most " +
                         std::to_string(max_ipx_name_length) + " characters: '" + unit.name + "'");
    }
  }
}

ipx::network_number parse_ipx_network(const std::string& text) {
  ipx::network_number network{};
  bool hex = text.size() == 8;
  // std::stoul would put up with a sign, leading blanks or 0x, so each character is tested here
  // first. 00000001 then becomes the bytes 00 00 00 01.
  for (const char c : text) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
  if (!hex) throw config_error("--ipx-network: expected 8 hex digits: '" + text + "'");
  for (std::size_t i = 0; i < network.size(); ++i) {
    network[i] = static_cast<std::uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
  }
  return network;
}

// "NAME@ADDR".
netware_server_desc parse_server(const std::string& text) {
  const auto at = text.rfind('@');
  netware_server_desc server;
  if (at == std::string::npos || at == 0) throw config_error("--netware-server: expected NAME@ADDR: '" + text + "'");
  server.name = text.substr(0, at);
  server.address = text.substr(at + 1);
  in_addr parsed{};
  if (::inet_pton(AF_INET, server.address.c_str(), &parsed) != 1) {
    throw config_error("--netware-server: not an IPv4 address: '" + server.address + "'");
  }
  if (server.name.size() > max_server_name_length) {
    throw config_error("--netware-server: the name has at most " + std::to_string(max_server_name_length) +
                       " characters");
  }
  return server;
}

}  // namespace

// Fills the empty fields and leaves given ones alone, unit by unit in list order, so the same list
// yields the same identities in every run. Within a unit the order matters: the serial number is
// read out of the mac, and the name is made from the serial number.
void complete_identities(std::vector<unit_desc>& units) {
  // Numbers already spoken for, gathered from the whole list before one is dealt out. With a first
  // unit without a mac and a second with serial=000001, the first gets number 2, not 1.
  std::set<std::uint32_t> taken;
  for (const unit_desc& unit : units) {
    // std::stoul reads in base 10 here, so leading zeros do not matter: 015432 is 15432, not
    // octal.
    if (!unit.serial.empty()) taken.insert(static_cast<std::uint32_t>(std::stoul(unit.serial)));
    if (unit.mac != hardware_address{}) {
      if (const auto serial = serial_in(unit.mac)) taken.insert(*serial);
    }
  }
  std::uint32_t next = 1;
  for (unit_desc& unit : units) {
    if (unit.mac == hardware_address{}) {
      while (taken.count(next)) ++next;
      // Tested after the skipping, since numbers already taken may push next past the end even
      // when there are few units.
      if (next > max_serial) throw config_error("more units than serial numbers");
      taken.insert(next);
      unit.mac = address_for_serial(next++);
    }
    // A mac dealt out above is read back here, which gives the unit the number just reserved for
    // it.
    if (unit.serial.empty()) {
      if (const auto serial = serial_in(unit.mac)) {
        // Three bytes shifted right by 3 leave 21 bits, so a mac can hold up to 2097151, which is
        // seven digits, while a serial number has six.
        if (*serial > max_serial) {
          throw config_error("unit " + unit.address + ": the serial number in mac " +
                             format_hardware_address(unit.mac) + " has more than six digits (give serial=)");
        }
        unit.serial = serial_text(*serial);
      }
    }
    if (unit.name.empty()) {
      // The conversion drops the leading zeros that the serial text keeps: 015432 makes
      // Unit-15432. Without a serial number, as with another maker's mac, the mac itself goes into
      // the name.
      unit.name = "Unit-" + (unit.serial.empty() ? format_hardware_address(unit.mac)
                                                 : std::to_string(std::stoul(unit.serial)));
    }
    if (unit.description.empty()) unit.description = default_description;
  }
}

// Works on a copy of defaults, so whatever the text cannot say (protocols, sockets, web port)
// comes from there, and base and port count too where they are left out.
unit_desc parse_unit(std::string_view text, const unit_desc& defaults) {
  unit_desc unit = defaults;
  const auto first = text.find(':');
  unit.address = std::string(text.substr(0, first));
  in_addr parsed{};
  if (unit.address.empty() || ::inet_pton(AF_INET, unit.address.c_str(), &parsed) != 1) {
    throw config_error("--unit: not an IPv4 address: '" + unit.address + "'");
  }

  std::string_view base_text;
  std::string_view ports_text;
  if (first != std::string_view::npos) {
    std::string_view rest = text.substr(first + 1);
    const auto second = rest.find(':');
    base_text = rest.substr(0, second);
    if (second != std::string_view::npos) {
      ports_text = rest.substr(second + 1);
      if (ports_text.find(':') != std::string_view::npos) {
        throw config_error("--unit: expected ADDR[:BASE[:PORTS]]: '" + std::string(text) + "'");
      }
    }
  }

  std::uint64_t base = defaults.base_port;
  if (!base_text.empty()) base = parse_number(base_text, "--unit base port");
  std::uint64_t ports = defaults.ports;
  if (!ports_text.empty()) ports = parse_number(ports_text, "--unit port count");

  // This check has to come first: the next one subtracts ports from 65535, which would wrap round
  // for a larger count. With 2 ports the highest base is 65533, for ports 65534 and 65535.
  if (ports < 1 || ports > max_ports_per_unit) {
    throw config_error("--unit " + unit.address + ": port count must be 1.." +
                       std::to_string(max_ports_per_unit));
  }
  // ports is at most 256: the sum is not taken, it may wrap.
  if (base > 65535 - ports) {
    throw config_error("--unit " + unit.address + ": ports beyond 65535");
  }
  unit.base_port = static_cast<std::uint16_t>(base);
  unit.ports = static_cast<unsigned>(ports);
  return unit;
}

sim_config parse_command_line(const std::vector<std::string>& args) {
  sim_config config;
  std::vector<std::string> unit_texts;
  unit_desc defaults;
  std::uint64_t base = default_base_port;
  std::uint64_t ports = default_port_count;
  bool stall_ms_given = false;
  std::string units_file_path;

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inline_value;
    // A long option is split at its first =, so the value may contain more of them:
    // --ready-file=a=b names the file a=b. A short one is not split: -q=1 stays whole and ends as
    // an unknown option.
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name.resize(eq);
    }
    // Moves i on when the value is the next argument, so a branch must call it once at most; a
    // second call would swallow another option. The next argument is taken as it is, even with
    // dashes in front: --jobs --quiet stores in a folder named --quiet. The form --jobs= gives an
    // empty string, which is why several branches test for one.
    auto value = [&]() -> std::string {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) throw config_error(name + ": needs a value");
      return args[++i];
    };
    // Catches --quiet=no, which would otherwise switch quiet on.
    auto no_value = [&] {
      if (inline_value) throw config_error(name + ": takes no value");
    };

    if (name == "--help" || name == "-h") {
      no_value();
      // The loop goes on, so a bad option after --help is still an error.
      config.help = true;
    } else if (name == "--quiet" || name == "-q") {
      no_value();
      config.quiet = true;
    } else if (name == "--jobs") {
      config.jobs_dir = value();
      if (config.jobs_dir.empty()) throw config_error("--jobs: empty folder name");
    } else if (name == "--ready-file") {
      config.ready_file = value();
      if (config.ready_file.empty()) throw config_error("--ready-file: empty file name");
    } else if (name == "--unit") {
      unit_texts.push_back(value());
    } else if (name == "--base-port") {
      base = parse_number(value(), name);
      // 65534 leaves room for one port, 65535. Whether the base fits a unit's own port count is
      // checked in parse_unit().
      if (base > 65534) throw config_error("--base-port: must be 0..65534");
    } else if (name == "--ports") {
      ports = parse_number(value(), name);
      if (ports < 1 || ports > max_ports_per_unit) {
        throw config_error("--ports: must be 1.." + std::to_string(max_ports_per_unit));
      }
    } else if (name == "--refuse-for") {
      config.faults.refuse_for = parse_ms(value(), name);
    } else if (name == "--read-rate") {
      config.faults.read_rate = parse_byte_count(value(), name);
      if (config.faults.read_rate == 0) throw config_error("--read-rate: must be above 0");
    } else if (name == "--reset-after") {
      const std::string text = value();
      // Without a colon substr() takes the whole text and the count is 1. With 1M:3 the size is 1M
      // and the count 3.
      const auto colon = text.find(':');
      config.faults.reset_after = parse_byte_count(text.substr(0, colon), name);
      config.faults.reset_times =
          colon == std::string::npos ? 1 : parse_times(text.substr(colon + 1), "--reset-after TIMES");
    } else if (name == "--reset-at-end") {
      config.faults.reset_at_end_times = parse_times(value(), name);
    } else if (name == "--stall-after") {
      config.faults.stall_after = parse_byte_count(value(), name);
    } else if (name == "--stall-ms") {
      config.faults.stall_for = parse_ms(value(), name);
      // Kept beside the value, because --stall-ms 0 counts as given too; the check after the loop
      // compares this flag with the presence of stall_after.
      stall_ms_given = true;
    } else if (name == "--random-resets") {
      const std::string text = value();
      const auto colon = text.find(':');
      const std::uint64_t percent = parse_number(text.substr(0, colon), name);
      if (percent < 1 || percent > 100) throw config_error("--random-resets: PERCENT must be 1..100");
      config.faults.random_reset_percent = static_cast<unsigned>(percent);
      if (colon != std::string::npos) {
        config.faults.random_reset_range = parse_byte_count(text.substr(colon + 1), "--random-resets MAX");
      }
    } else if (name == "--outages") {
      const std::string text = value();
      const auto colon = text.find(':');
      // Unlike the second parts of --reset-after and --random-resets, this one may not be left
      // out, so the colon is required.
      if (colon == std::string::npos) throw config_error("--outages: expected EVERY_MS:FOR_MS: '" + text + "'");
      config.faults.outage_every = parse_ms(text.substr(0, colon), "--outages EVERY_MS");
      config.faults.outage_for = parse_ms(text.substr(colon + 1), "--outages FOR_MS");
      if (config.faults.outage_every.count() == 0 || config.faults.outage_for.count() == 0) {
        throw config_error("--outages: EVERY_MS and FOR_MS must be above 0");
      }
    } else if (name == "--seed") {
      config.faults.seed = parse_number(value(), name);
    } else if (name == "--units-file") {
      // An empty path stands for not given yet, which is why an empty name is refused once it is
      // read: accepted, it would look like no file at all.
      if (!units_file_path.empty()) throw config_error("--units-file: only one");
      units_file_path = value();
      if (units_file_path.empty()) throw config_error("--units-file: empty file name");
    } else if (name == "--snmp") {
      no_value();
      config.search.enabled = true;
    } else if (name == "--community") {
      config.search.community = value();
      if (config.search.community.empty() || config.search.community.size() > max_text_length) {
        throw config_error("--community: must be 1.." + std::to_string(max_text_length) + " characters");
      }
    } else if (name == "--answer-spread") {
      config.search.answer_spread = parse_ms(value(), name);
    } else if (name == "--snmp-port") {
      config.search.snmp_port = parse_udp_port(value(), name);
    } else if (name == "--wake-port") {
      config.search.wake_port = parse_udp_port(value(), name);
    } else if (name == "--rip-port") {
      config.search.rip_port = parse_udp_port(value(), name);
    } else if (name == "--protocols") {
      defaults.protocols = parse_protocols(value(), name);
    } else if (name == "--tlm-socket") {
      defaults.tlm_socket = parse_socket_number(value(), name);
    } else if (name == "--http-socket") {
      defaults.http_socket = parse_socket_number(value(), name);
    } else if (name == "--http-port") {
      defaults.http_port = parse_socket_number(value(), name);
    } else if (name == "--ipx-network") {
      config.ipx.network = parse_ipx_network(value());
    } else if (name == "--ipx-query-port") {
      config.ipx.query_port = parse_socket_number(value(), name);
    } else if (name == "--sap-port") {
      config.ipx.sap_port = parse_socket_number(value(), name);
    } else if (name == "--ncp-port") {
      config.ipx.ncp_port = parse_socket_number(value(), name);
    } else if (name == "--ipx-broadcast") {
      config.ipx.broadcast = value();
      in_addr parsed{};
      if (::inet_pton(AF_INET, config.ipx.broadcast.c_str(), &parsed) != 1 || parsed.s_addr == 0) {
        throw config_error("--ipx-broadcast: not an IPv4 address: '" + config.ipx.broadcast + "'");
      }
    } else if (name == "--netware-server") {
      if (config.ipx.server) throw config_error("--netware-server: only one");
      config.ipx.server = parse_server(value());
    } else {
      // Uses args[i] and not name, so the message shows the argument with its =VALUE part as
      // typed. i still points at it, because value() has not run.
      throw config_error("unknown option '" + args[i] + "' (see --help)");
    }
  }

  // Returns before the checks below, so that --help works with neither a folder nor a unit.
  if (config.help) return config;

  if (config.jobs_dir.empty()) throw config_error("--jobs DIR is required");
  if (unit_texts.empty() && units_file_path.empty()) {
    throw config_error("at least one --unit (or a --units-file) is required");
  }
  if (config.faults.stall_after.has_value() != stall_ms_given) {
    throw config_error("--stall-after and --stall-ms go together");
  }

  defaults.base_port = static_cast<std::uint16_t>(base);
  defaults.ports = static_cast<unsigned>(ports);
  if (!units_file_path.empty()) {
    units_file file = read_units_file(units_file_path, defaults);
    // A file with a router or a server alone is enough; the unit list may then stay empty, and the
    // checks below find nothing to do.
    if (file.units.empty() && !file.router && !file.server) {
      throw config_error(units_file_path + ": no unit, no router and no server");
    }
    // Checked before the file's server is moved into config, where it would silently replace the
    // one from the command line.
    if (file.server && config.ipx.server) throw config_error("--netware-server: the units file has a server too");
    // Units of the file come first and --unit units after them, wherever the options stood. The
    // order shows outside: free serial numbers are dealt out along it, and the bindery ids count
    // along it.
    config.units = std::move(file.units);
    config.search.router = std::move(file.router);
    if (file.server) config.ipx.server = std::move(file.server);
    // Has to be set before check_overlaps(): with the search on, two units may not share an
    // address, even on different ports.
    config.search.enabled = true;
  }
  for (const std::string& text : unit_texts) config.units.push_back(parse_unit(text, defaults));
  check_overlaps(config.units, config.search.enabled);
  // Without the search and without IPX the empty fields stay empty; one IPX unit is enough to have
  // the whole list completed.
  if (config.search.enabled || speaks_ipx(config.units)) complete_identities(config.units);
  // Comes last because names made by complete_identities() count as well as given ones.
  check_ipx_names(config.units);
  return config;
}

// The defaults and limits in this text, such as 10000, 2 and 19 characters, are typed out and not
// taken from the constants the parser uses, so a change to one needs the same change in the other.
// The raw string keeps line breaks and blanks as they stand, and a closing parenthesis directly
// followed by a double quote would end it early.
std::string usage_text() {
  return R"(usage: unitsim --jobs DIR --unit ADDR[:BASE[:PORTS]] [--unit ...] [options]
       unitsim --jobs DIR --units-file FILE [--unit ...] [options]

Plays print server units for tests: printer port P (1-based) of a unit is
the TCP port BASE+P on the unit's address, and each connection to it is one
print job. With --snmp or a units file the units also answer the unit
search over UDP, and a router's RIP answers can be given in its place.
Units can speak IPX too, or only IPX, over the emulated IPX network (IPX
over IPv4), and a NetWare server can be played there.

  --jobs DIR          store jobs here (made if missing). Each connection is
                      written to ADDR-PORT-SEQ.part while it arrives, then
                      renamed to ADDR-PORT-SEQ.job when the sender closes,
                      .reset when unitsim reset it (--reset-after), or
                      .aborted when the sender reset it. SEQ counts the
                      connections of this process from 000001, all ports.
  --unit ADDR[:BASE[:PORTS]]
                      a unit listening on ADDR (IPv4); BASE and PORTS
                      default to --base-port and --ports. Repeatable.
  --base-port N       default BASE (10000)
  --ports N           default PORTS (2)
  --units-file FILE   units (and a router and a server) one per line; see
                      below. Turns on --snmp for the units that speak IP
  --ready-file PATH   written once every port is bound, UDP ones too (before
                      --refuse-for ends): one "ADDR PORT" line per printer
                      port
  -q, --quiet         no log lines on stderr, only errors
  -h, --help          this text

Faults (every port of every unit; sizes take a K, M or G suffix):
  --refuse-for MS     ports refuse connections for the first MS ms
  --read-rate BPS     read each connection at no more than BPS bytes per
                      second, with a small (16 KiB) socket receive buffer
  --reset-after N[:TIMES]
                      reset (RST) a connection once it has delivered N
                      bytes; its bytes are kept as .reset. Only the first
                      TIMES connections reaching N bytes (default 1); later
                      ones are served normally
  --reset-at-end TIMES
                      hold the bytes of the first TIMES connections unprinted
                      and reset each once its sender has shut down its
                      sending side, instead of closing; the bytes are kept
                      as .reset
  --stall-after N --stall-ms MS
                      stop reading every connection for MS ms once it has
                      delivered N bytes, then go on
  --random-resets PERCENT[:MAX]
                      reset each connection, with a chance of PERCENT in
                      100, once it has delivered a random number of bytes
                      from 0 to MAX (1M); a connection whose sender ends
                      sooner is reset then, with every byte taken. Its
                      bytes are kept as .reset
  --outages EVERY_MS:FOR_MS
                      the units go down at random moments, on average once
                      every EVERY_MS ms, for FOR_MS ms each: the printer
                      ports stop listening (connections are refused) and
                      their open connections are reset (.reset)
  --seed N            seed of the random faults (else one of its own, told
                      in the log), so that a run can be played again

Unit search (UDP, one socket per port on 0.0.0.0 for all units):
  --snmp              units answer SNMP version 1 GetRequest and
                      GetNextRequest, and take wake-ups (any datagram to the
                      wake-up port is read and dropped)
  --community NAME    the community the units answer, and with (public);
                      requests with another one are dropped
  --snmp-port N       SNMP port (161)
  --wake-port N       wake-up port (9)
  --rip-port N        RIP port of the router (520)
  --answer-spread MS  send the answers to a broadcast evenly over MS ms
                      instead of all at once

  A request to a unit's address is answered by that unit; a broadcast to a
  network's broadcast address by the units in that network (every unit when
  the host has none of them in it), one to 255.255.255.255 by every unit.
  Each answer comes from the unit's own address, which must be the host's.
  A unit's variables: sysDescr.0 (description), ifPhysAddress.1 (mac),
  1.3.6.1.4.1.3217.1.1.2.7.0 (serial, six digits), .1.1.3.2.0 (name) and
  .1.1.4.5.0 (base port, an INTEGER of four bytes). --unit units get mac
  02-7E-C1-xx-xx-xx holding serial number N (counting from 1), name Unit-N
  and description "Print Server".

IPX (UDP ports on 0.0.0.0 for all units; sockets and ports in decimal or
0xHEX):
  --protocols LIST    what the units speak unless the units file says:
                      ip, ipx or ip,ipx (ip). Printer ports, the unit search
                      and web pages over TCP are IP's; the unit query, SAP,
                      the description and web pages over SPX are IPX's
  --tlm-socket N      IPX units' TALMIR socket (0x4001): an SPX (TCP)
                      listener on the unit's address that answers the
                      description query 00 64 00 02 with the description
                      at offset 28 (bytes 26 and 27 zero), then closes
  --http-socket N     IPX units' HTTP socket (0x4002): web pages over SPX
  --http-port N       IP units' web pages over TCP on this port (none)
  --ipx-network HEX8  the IPX network number (00000001)
  --ipx-query-port N  UDP port of the unit query socket (0x8449 = 33865)
  --sap-port N        UDP port of the SAP socket (0x0452 = 1106)
  --ncp-port N        UDP port of the NetWare server's socket (0x0451 = 1105)
  --ipx-broadcast ADDR
                      IPX datagrams to ADDR reach every IPX unit and the
                      server, as a broadcast does: for a workstation whose
                      IPX broadcasts go to one address (tests on loopback)
  --netware-server NAME@ADDR
                      play a NetWare file server (or give a server line)

  An IPX node is 00-00 and the IPv4 address; every datagram carries the
  30-byte IPX header. The unit query (FF FF C1 00 01 F4) is answered by the
  unit addressed, a broadcast by the units it reaches as for the search,
  with FF FF C1 00, six zero bytes, the TLM socket, the HTTP socket and the
  name with its zero (names have at most 19 characters). A SAP general
  query (00 01 TYPE) for 0414 (or FFFF) is answered with the services NAME
  (TLM socket) and NAME-HTML (HTTP socket) of every unit reached, seven
  entries to a response, each response from its first entry's address; for
  0004 (or FFFF) the server answers with itself. The server answers the
  bindery requests ATTACH, SCAN_OBJECT and READ_PROPERTY of NET_ADDRESS
  (netware/bindery_protocol.h); its bindery holds for IPX unit k (from 0,
  in the order given) NAME with id 2k+1 and NAME-HTML with id 2k+2, both of
  type 0414, with NET_ADDRESS network, node and TLM resp. HTTP socket.
  Web pages (HTTP/1.0, one request per connection): /index.htm (links of
  every kind), /status.htm, /form.htm, /Forms/echo, /frames.htm,
  /redirect.htm (302), /refresh.htm (Refresh header), /bare.htm (no status
  line), /plain.txt and /logo.gif (with Content-Length).

Units file: blank lines and # comments, and lines of KEY=VALUE words
(values with blanks in double quotes):
  unit address=ADDR [mac=02-7E-C1-01-E2-40] [serial=015432] [base=N]
       [ports=N] [name=TEXT] [description=TEXT] [faults=LIST]
       [protocols=LIST] [tlm-socket=N] [http-socket=N] [http-port=N]
       [description-layout=A,B]
    The serial number is the mac's last three bytes >> 3 for prefixes
    02-7E-C1 and 40-7E-83 (bits of each byte reversed); other makers' units
    tell one only if serial= is given. description=" " plays an interface
    card. description-layout=A,B (0..63 each) moves an IPX unit's
    description in its answer: byte 26 is A, byte 27 is B and the text
    starts at 28 + 2A + 2(B + 2A), with dots before it. Faults,
    comma-separated:
      silent          answers nothing
      twice           sends every answer twice
      error-status    answers with error-status genErr (5)
      community=NAME  answers only NAME, and with it
      long-form       the answer's outer length in long form (81 NN)
      truncated       sends the first half of each answer
      no-port         does not know the base port variable (noSuchName)
      port-zero       tells base port 0
      http-socket-0   its unit query answer tells HTTP socket 0
      spx-accept-delay
                      holds each SPX connection 2.5 s before it reads the
                      request (the handshake itself completes at once)
      truncated-description
                      closes after half the description's text
      no-spx          refuses every SPX connection
      no-net-address  the server's objects for the unit lack NET_ADDRESS
    silent and twice hold for IPX too: no IPX answer at all, the unit
    query answered twice.
  router [version=1|2] [routes=LIST] [address=ADDR]
    Answers RIP requests (command 1, any version) on --rip-port with the
    routes: NETWORK/METRIC, or for version 2 also NETWORK/MASK/METRIC,
    comma-separated. From ADDR if given (one of the host's), else from the
    address the request reached.
  server name=NAME address=ADDR [faults=silent]
    The NetWare server (at most one; NAME at most 47 characters), on one
    of the host's addresses; a silent one answers nothing.

Runs until SIGTERM or SIGINT; connections still open then are stored as
.job with the bytes received. SIGUSR1 ends the waits of the faults at once:
ports that still refuse (--refuse-for) or are down (--outages) come up, and
stalled connections (--stall-ms) read on; so a test can hold a fault with a
long wait until it has seen it. Exit status: 0 after a signal, 1 on error,
2 for a bad command line, 3 when a port cannot be bound (in use).
)";
}

}  // namespace unitsim
