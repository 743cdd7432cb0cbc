// qsearch: searches the network for units the way the configuration program
// does (or the unit access program, with --program discover) and prints the
// units and the printers they expand into; with --ipx, searches over IPX as
// the unit access program does and prints the IPX units.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/dotted_address.h"
#include "common/printer_record.h"
#include "common/settings_store.h"
#include "discovery/discovery_settings.h"
#include "discovery/ipx_search.h"
#include "discovery/network_table.h"
#include "discovery/sap_servers.h"
#include "discovery/unit_descriptions.h"
#include "discovery/unit_list.h"
#include "platform/console.h"

namespace {

// Turns the command line into one of three searches and prints what it found. main parses the
// options, then takes the IPX, the discover or the korrin branch, and each branch ends the run
// itself. Options not given keep a marker value until main fills them from the settings, which
// happens after the IPX branch has returned. The print functions read tables that a search fills,
// so they come after it, and they convert ports and sockets from network byte order as they print.
constexpr int KORRIN_UNIT_CAPACITY = 100;

constexpr const char* USAGE =
    "usage: qsearch [--hops N] [--naming 0|1|2|3] [--base-port N] [--program korrin|discover]\n"
    "               [--networks] [--verbose]\n"
    "       qsearch --ipx [--verbose]\n"
    "  --hops N          routers' networks up to N hops away (default: \"Max Hops\" or 2)\n"
    "  --naming M        0 serial number, 1 address, 2 DNS name, 3 unit name\n"
    "                    (default: \"Naming Mode\" or 1)\n"
    "  --base-port N     base TCP port of the units (default: \"Port Base\" or 10000)\n"
    "  --program P       search as the configuration program (korrin, the default:\n"
    "                    units and their printers) or the unit access program\n"
    "                    (discover: units with descriptions, sorted by name)\n"
    "  --networks        also show the networks searched\n"
    "  --ipx             search over IPX (NetWare bindery, unit query, SAP) and\n"
    "                    show the units with their IPX addresses\n"
    "  --verbose         also show the search's own diagnostic lines\n";

// -1: not given, taken from the settings.
struct options {
  // Starts at -2, not -1, because parse accepts -1 as a hop count; with -1 as the marker, an
  // explicit --hops -1 would be replaced by the setting.
  int hops = -2;
  int naming = -1;
  int base_port = -1;
  bool discover = false;
  bool ipx = false;
  bool networks = false;
  bool verbose = false;
};

// A number setting of the configuration program, or `fallback`.
int setting(const char* name, int fallback) {
  char text[100];
  // The fallback stands in only for a failed lookup; a stored text that does not start with a
  // number becomes 0 through atoi.
  return kiv_get_registry_string(QLX_KEY, name, text, sizeof text) == 0 ? std::atoi(text) : fallback;
}

// Accepts the text only if all of it is a number from low to high, and leaves out untouched
// otherwise. For "12x" end stops at the x and the text is refused; an empty text needs its own
// test, since end then points at the terminator. A number too large for long is clamped by strtol
// and fails the range test.
bool number(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < low || value > high) return false;
  out = static_cast<int>(value);
  return true;
}

// Options are applied from left to right, so a repeated one keeps its last value. An option that
// lacks its value fails the has_value test and ends in the last else, like an unknown word.
bool parse(int argc, char** argv, options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--verbose") {
      o.verbose = true;
    } else if (arg == "--networks") {
      o.networks = true;
    } else if (arg == "--ipx") {
      o.ipx = true;
    } else if (arg == "--hops" && has_value) {
      if (!number(argv[++i], -1, 15, o.hops)) return false;
    } else if (arg == "--naming" && has_value) {
      if (!number(argv[++i], 0, 3, o.naming)) return false;
    } else if (arg == "--base-port" && has_value) {
      if (!number(argv[++i], 1, 65535, o.base_port)) return false;
    } else if (arg == "--program" && has_value) {
      const std::string program = argv[++i];
      if (program != "korrin" && program != "discover") return false;
      o.discover = program == "discover";
    } else {
      return false;
    }
  }
  return true;
}

void print_networks() {
  std::printf("Networks (%d):\n", net_table_count);
  for (int i = 0; i < net_table_count; ++i) {
    const net_entry& n = net_table[i];
    std::printf("  %s/%s broadcast %s via %s%s\n", dotted_address(n.network).c_str(), dotted_address(n.mask).c_str(),
                dotted_address(directed_broadcast(n)).c_str(), dotted_address(n.address).c_str(),
                n.guessed ? " (mask guessed)" : "");
  }
}

void print_units(const unit_record* units, int count) {
  std::printf("Units (%d):\n", count);
  for (int i = 0; i < count; ++i) {
    // The port is held in network byte order: 10000 is 0x2710, which a little-endian machine would
    // show as 4135 (0x1027) without ntohs.
    std::printf("  %-24s %-15s base port %-5d %s\n", units[i].name, dotted_address(units[i].address).c_str(),
                ntohs(units[i].port), units[i].description);
  }
}

// The count must be the one the IPX search returned, as the entries come from the global
// sap_servers. Network and node are byte arrays printed in stored order; only the sockets need
// ntohs.
void print_ipx_units(int count) {
  std::printf("IPX units (%d):\n", count);
  for (int i = 0; i < count; ++i) {
    const sap_server& s = sap_servers[i];
    const BYTE* n = s.address.network;
    const BYTE* d = s.address.node;
    std::printf("  %-24s network %02X%02X%02X%02X node %02X-%02X-%02X-%02X-%02X-%02X TLM %04X HTTP %04X  %s\n", s.name,
                n[0], n[1], n[2], n[3], d[0], d[1], d[2], d[3], d[4], d[5], ntohs(s.tlm_socket),
                ntohs(s.address.socket), s.description);
  }
}

}  // namespace

int main(int argc, char** argv) {
  options o;
  if (!parse(argc, argv, o)) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  if (!o.verbose) plat::free_console();
  if (o.ipx) {
    const int count = discover_units_using_ipx();
    // Only a negative count is a failure; zero prints an empty list and exits with 0.
    if (count < 0) {
      std::fputs("qsearch: no IPX on this machine\n", stderr);
      return 1;
    }
    print_ipx_units(count);
    return 0;
  }
  if (o.hops == -2) o.hops = setting("Max Hops", 2);
  if (o.naming < 0) o.naming = setting("Naming Mode", NAMING_ADDRESS);
  if (o.base_port < 0) o.base_port = setting("Port Base", 10000);
  if (o.discover) {
    // The program is chosen before the search starts. Naming and base port play no part in this
    // call; they are handed over only in the korrin branch.
    disc_set_program(disc_program::discover);
    const int count = discover_units_using_ip(o.hops);
    if (o.networks) print_networks();
    print_units(disc_ip_units, count);
    return 0;
  }
  disc_set_program(disc_program::korrin);
  disc_set_defaults("SN", "Printer", "HP MIO Printer", static_cast<std::uint16_t>(o.base_port), o.naming);
  static unit_record units[KORRIN_UNIT_CAPACITY];
  static printer_record printers[PRINTER_LIST_CAPACITY];
  const int unit_count = disc_list_units(units, KORRIN_UNIT_CAPACITY, o.hops, 0);
  // Works from the units just listed, so disc_list_units has to run first and its count limits how
  // many are read.
  const int printer_count = disc_get_printers(units, unit_count, printers, PRINTER_LIST_CAPACITY, 0);
  if (o.networks) print_networks();
  print_units(units, unit_count);
  std::printf("Printers (%d):\n", printer_count);
  for (int i = 0; i < printer_count; ++i) {
    std::printf("  %-24s %s:%d  %s\n", printers[i].name, dotted_address(printers[i].address).c_str(),
                ntohs(printers[i].port), printers[i].description);
  }
  return 0;
}
