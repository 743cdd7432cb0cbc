/*
 * Parses the units file. The text is cut into lines, a line into words, and the first word picks
 * the parser for a unit, the router or the server; the remaining words go through key_values,
 * which refuses unknown and repeated keys before any value is looked at. The helpers throw
 * config_error with the cause alone, and parse_units_file puts the file's name and the line number
 * in front. The first error ends the parse, so a caller gets a complete result or none. Units are
 * not compared with one another here: two lines with the same address both pass.
 */
#include "tools/unitsim/units_file.h"

#include <arpa/inet.h>

#include <fstream>
#include <map>
#include <sstream>

namespace unitsim {

namespace {

// Throws config_error.
std::vector<std::string> split_words(std::string_view line) {
  // Quotes may open and close anywhere in a word and are dropped from it, so name="File Server" is
  // one word, name=File Server. An empty result means a blank or comment line.
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ' || line[at] == '\t' || line[at] == '\r') {
      ++at;
      continue;
    }
    // Tested only where a word starts, so description=a#b keeps its `#`.
    if (line[at] == '#') break;
    std::string word;
    bool quoted = false;
    for (; at < line.size(); ++at) {
      const char c = line[at];
      if (quoted) {
        if (c == '"') {
          quoted = false;
        } else if (c == '\\' && at + 1 < line.size() && (line[at + 1] == '"' || line[at + 1] == '\\')) {
          // Steps over the backslash and takes the next character as it is, so an escaped quote
          // doesn't end the quoting. A backslash before anything else, or outside quotes, is an
          // ordinary character.
          word += line[++at];
        } else {
          word += c;
        }
      } else if (c == '"') {
        quoted = true;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        // Leaves `at` on the blank, which the outer loop then skips.
        break;
      } else {
        word += c;
      }
    }
    // Quoting can't run on into the next line, since the caller passes one line at a time.
    if (quoted) throw config_error("a quote is not closed");
    words.push_back(std::move(word));
  }
  return words;
}

// KEY=VALUE words, each key once. Throws config_error.
std::map<std::string, std::string> key_values(const std::vector<std::string>& words,
                                              const std::vector<std::string>& known) {
  // words[0] is the kind of line and is used in the error, so `words` must not be empty; the pairs
  // start at index 1.
  std::map<std::string, std::string> values;
  for (std::size_t i = 1; i < words.size(); ++i) {
    // The first `=` ends the key, so a value may hold more of them: faults=community=xyz123 gives
    // the key faults and the value community=xyz123.
    const auto eq = words[i].find('=');
    if (eq == std::string::npos || eq == 0) throw config_error("expected KEY=VALUE: '" + words[i] + "'");
    std::string key = words[i].substr(0, eq);
    bool is_known = false;
    for (const auto& k : known) is_known = is_known || k == key;
    if (!is_known) throw config_error("unknown key '" + key + "' for " + words[0]);
    // emplace leaves an existing entry alone and says so, which is how a repeated key is noticed.
    if (!values.emplace(key, words[i].substr(eq + 1)).second) throw config_error("'" + key + "' given twice");
  }
  return values;
}

// Empty text gives no items, but an empty piece beside a separator counts as one: "a," gives "a"
// and "". The callers thus accept an empty list and refuse a stray comma.
std::vector<std::string> split_list(const std::string& text, char separator) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    // For the last item `end` is npos; the count is then larger than what is left, and substr
    // stops at the end of the text.
    items.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return items;
}

// Returns the address in host order, as rip_route keeps it. Callers that store the address as text
// use this for its check and drop the result.
std::uint32_t parse_ipv4(const std::string& text, const std::string& what) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
    throw config_error(what + ": not an IPv4 address: '" + text + "'");
  }
  return ntohl(parsed.s_addr);
}

// The limit counts bytes, not characters; a text of exactly max_text_length bytes passes.
std::string checked_text(const std::string& value, const std::string& what) {
  if (value.empty()) throw config_error(what + " is empty");
  if (value.size() > max_text_length) throw config_error(what + " is longer than " + std::to_string(max_text_length));
  return value;
}

// Starts with no faults, so an empty list gives none. Naming a fault twice does no harm, and a
// later community replaces an earlier one. A community can't contain a comma, because the list is
// split first.
search_faults parse_faults(const std::string& list) {
  search_faults faults;
  for (const std::string& item : split_list(list, ',')) {
    if (item == "silent") {
      faults.silent = true;
    } else if (item == "twice") {
      faults.twice = true;
    } else if (item == "error-status") {
      faults.error_status = true;
    } else if (item == "long-form") {
      faults.long_form = true;
    } else if (item == "truncated") {
      faults.truncated = true;
    } else if (item == "no-port") {
      faults.no_port = true;
    } else if (item == "port-zero") {
      faults.port_zero = true;
    } else if (item == "http-socket-0") {
      faults.http_socket_zero = true;
    } else if (item == "spx-accept-delay") {
      faults.spx_accept_delay = true;
    } else if (item == "truncated-description") {
      faults.truncated_description = true;
    } else if (item == "no-spx") {
      faults.no_spx = true;
    } else if (item == "no-net-address") {
      faults.no_net_address = true;
    } else if (item.rfind("community=", 0) == 0) {
      // 10 is the length of "community=".
      faults.community = checked_text(item.substr(10), "fault community");
    } else {
      throw config_error("unknown fault '" + item + "'");
    }
  }
  return faults;
}

// "A,B": bytes 26 and 27 of the description answer.
ipx_messages::description_layout parse_layout(const std::string& text) {
  const auto parts = split_list(text, ',');
  // An empty piece counts as a part, so "1," gets past this test and is refused by parse_number
  // below.
  if (parts.size() != 2) throw config_error("description-layout: expected A,B: '" + text + "'");
  ipx_messages::description_layout layout;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::uint64_t value = parse_number(parts[i], "description-layout");
    if (value > ipx_messages::max_layout_byte) {
      throw config_error("description-layout: each must be 0.." + std::to_string(ipx_messages::max_layout_byte));
    }
    (i == 0 ? layout.a : layout.byte27) = static_cast<std::uint8_t>(value);
  }
  return layout;
}

// Starts from a copy of `defaults` and overwrites just what the line gives. The identity may stay
// incomplete: filling in a missing mac, name or description is left to complete_identities().
unit_desc parse_unit_line(const std::vector<std::string>& words, const unit_desc& defaults) {
  auto values = key_values(words, {"address", "mac", "serial", "base", "ports", "name", "description", "faults",
                                   "protocols", "tlm-socket", "http-socket", "http-port", "description-layout"});
  unit_desc unit = defaults;
  if (!values.count("address")) throw config_error("unit without address=");
  unit.address = values["address"];
  parse_ipv4(unit.address, "address");

  // Both keep 64 bits until they are checked, so base=65536 is refused and not cut to 0. Printer
  // port P listens on base + P, so with 2 ports the highest base is 65533. The check covers
  // defaults and given values together, as a line may change one of the two.
  std::uint64_t base = defaults.base_port;
  std::uint64_t ports = defaults.ports;
  if (values.count("base")) base = parse_number(values["base"], "base");
  if (values.count("ports")) ports = parse_number(values["ports"], "ports");
  if (ports < 1 || ports > max_ports_per_unit) {
    throw config_error("ports must be 1.." + std::to_string(max_ports_per_unit));
  }
  // ports is at most 256: the sum is not taken, it may wrap.
  if (base > 65535 - ports) throw config_error("ports beyond 65535");
  unit.base_port = static_cast<std::uint16_t>(base);
  unit.ports = static_cast<unsigned>(ports);

  if (values.count("mac")) {
    const auto mac = parse_hardware_address(values["mac"]);
    if (!mac) throw config_error("mac: expected six hex pairs like 02-7E-C1-00-00-08: '" + values["mac"] + "'");
    // An all-zero mac stands for one that was not given, so it can't be given.
    if (*mac == hardware_address{}) throw config_error("mac: all zeros");
    unit.mac = *mac;
  }
  if (values.count("serial")) {
    const std::string& serial = values["serial"];
    // Exactly six, leading zeros included: the serial is kept as text, and "15432" is not taken
    // for "015432".
    bool digits = serial.size() == 6;
    for (char c : serial) digits = digits && c >= '0' && c <= '9';
    if (!digits) throw config_error("serial: expected six digits: '" + serial + "'");
    unit.serial = serial;
  }
  if (values.count("name")) unit.name = checked_text(values["name"], "name");
  if (values.count("description")) unit.description = checked_text(values["description"], "description");
  // Replaces the whole set from the defaults and doesn't add to it; faults= with nothing after it
  // clears the set.
  if (values.count("faults")) unit.faults = parse_faults(values["faults"]);
  if (values.count("protocols")) unit.protocols = parse_protocols(values["protocols"], "protocols");
  if (values.count("tlm-socket")) unit.tlm_socket = parse_socket_number(values["tlm-socket"], "tlm-socket");
  if (values.count("http-socket")) unit.http_socket = parse_socket_number(values["http-socket"], "http-socket");
  // 0 is refused here, so a line can change a web port that comes from the defaults but not remove
  // it.
  if (values.count("http-port")) unit.http_port = parse_socket_number(values["http-port"], "http-port");
  if (values.count("description-layout")) unit.description_layout = parse_layout(values["description-layout"]);
  return unit;
}

netware_server_desc parse_server_line(const std::vector<std::string>& words) {
  auto values = key_values(words, {"name", "address", "faults"});
  netware_server_desc server;
  if (!values.count("name") || !values.count("address")) throw config_error("server needs name= and address=");
  server.name = checked_text(values["name"], "server name");
  // Stricter than the limit in checked_text, which has already refused an empty name.
  if (server.name.size() > max_server_name_length) {
    throw config_error("server name is longer than " + std::to_string(max_server_name_length));
  }
  server.address = values["address"];
  parse_ipv4(server.address, "server address");
  // Without faults= the lookup adds an empty string to the map, which splits into no items.
  for (const std::string& item : split_list(values["faults"], ',')) {
    if (item != "silent") throw config_error("unknown server fault '" + item + "'");
    server.silent = true;
  }
  return server;
}

rip_route parse_route(const std::string& text, unsigned version) {
  const auto parts = split_list(text, '/');
  if (parts.size() != 2 && parts.size() != 3) {
    throw config_error("route: expected NETWORK/METRIC or NETWORK/MASK/METRIC: '" + text + "'");
  }
  rip_route route;
  route.network = parse_ipv4(parts[0], "route network");
  // The mask is the middle part; without one route.mask stays 0, which stands for none.
  if (parts.size() == 3) {
    if (version == 1) throw config_error("route " + text + ": version 1 routes have no mask");
    route.mask = parse_ipv4(parts[1], "route mask");
    // The ones must come first.
    if ((route.mask | (route.mask - 1)) != 0xffffffffU) {
      throw config_error("route mask " + parts[1] + " is not contiguous");
    }
  }
  // The metric comes last in both forms.
  const std::uint64_t metric = parse_number(parts.back(), "route metric");
  if (metric < 1 || metric > 16) throw config_error("route metric must be 1..16: '" + text + "'");
  route.metric = static_cast<std::uint32_t>(metric);
  return route;
}

router_desc parse_router_line(const std::vector<std::string>& words) {
  auto values = key_values(words, {"version", "routes", "address"});
  router_desc router;
  // The version has to be known before the routes are parsed, since version 1 refuses masks. The
  // pairs are in a map by now, so their order on the line doesn't matter.
  if (values.count("version")) {
    const std::uint64_t version = parse_number(values["version"], "version");
    if (version != 1 && version != 2) throw config_error("router version must be 1 or 2");
    router.version = static_cast<unsigned>(version);
  }
  if (values.count("address")) {
    router.address = values["address"];
    parse_ipv4(router.address, "router address");
  }
  for (const std::string& route : split_list(values["routes"], ',')) {
    router.routes.push_back(parse_route(route, router.version));
  }
  return router;
}

}  // namespace

units_file parse_units_file(std::string_view text, const std::string& name, const unit_desc& defaults) {
  units_file file;
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Drops the newline as well, so a newline at the very end starts no further line. `line` stays
    // valid: this moves the start of the view and leaves the characters alone.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    try {
      const auto words = split_words(line);
      if (words.empty()) continue;
      if (words[0] == "unit") {
        file.units.push_back(parse_unit_line(words, defaults));
      } else if (words[0] == "router") {
        // Checked before the line is parsed, so a second router is reported as such even if its
        // values are bad too.
        if (file.router) throw config_error("a second router");
        file.router = parse_router_line(words);
      } else if (words[0] == "server") {
        if (file.server) throw config_error("a second server");
        file.server = parse_server_line(words);
      } else {
        throw config_error("expected 'unit', 'router' or 'server', not '" + words[0] + "'");
      }
    } catch (const config_error& error) {
      // The place is added here, once for whichever helper threw: "units:3: unit without
      // address=".
      throw config_error(name + ":" + std::to_string(line_number) + ": " + error.what());
    }
  }
  return file;
}

units_file read_units_file(const std::string& path, const unit_desc& defaults) {
  // Binary mode leaves the text as it is; the carriage return of a CRLF line counts as a blank in
  // split_words.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw config_error("--units-file: cannot read '" + path + "'");
  std::ostringstream text;
  // An empty file sets the fail bit of `text` but leaves its string empty, which parses to a
  // units_file with nothing in it.
  text << in.rdbuf();
  return parse_units_file(text.str(), path, defaults);
}

}  // namespace unitsim
