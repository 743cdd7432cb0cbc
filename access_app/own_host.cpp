/*
 * Decides whether a peer address or a Host header belongs to this host. Both checks end in the
 * same address test, which tries the loopback network first and then the interface list. The
 * header check first trims blanks and a port, then tries names before dotted addresses. When the
 * name or the interfaces cannot be read, fewer hosts match, never more.
 */
#include "access_app/own_host.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "access_app/gateway_text.h"
#include "platform/winsock.h"

namespace {

constexpr std::uint32_t LOOPBACK_NETWORK = 0x7F000000;  // 127.0.0.0/8, host byte order
constexpr std::uint32_t LOOPBACK_MASK = 0xFF000000;
constexpr std::size_t PORT_DIGITS_MOST = 5;
constexpr int HOST_NAME_SIZE = 512;

// Sizes are compared first, since strncasecmp over one length alone would take a prefix for a
// match.
bool same_without_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// `host` without a port: the text before a last ":" that only digits follow.
std::string_view without_port(std::string_view host) {
  const std::size_t colon = host.rfind(':');
  if (colon == std::string_view::npos) return host;
  const std::string_view port = host.substr(colon + 1);
  const bool digits = !port.empty() && port.size() <= PORT_DIGITS_MOST &&
                      std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits ? host.substr(0, colon) : host;
}

// A dotted IPv4 address (network byte order); false when `text` is none.
bool parse_dotted(std::string_view text, std::uint32_t* address) {
  // inet_pton needs a zero-terminated string, which a view does not promise.
  const std::string copy(text);
  in_addr parsed{};
  if (::inet_pton(AF_INET, copy.c_str(), &parsed) != 1) return false;
  *address = parsed.s_addr;
  return true;
}

// The value of a header line after its name and colon, without the blanks
// around it and the line end.
std::string_view header_value(const char* line, std::size_t name_length) {
  std::string_view value(line + name_length);
  const std::size_t start = value.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  value.remove_prefix(start);
  return value.substr(0, value.find_last_not_of(" \t\r\n") + 1);
}

}  // namespace

bool is_own_address(std::uint32_t address, std::span<const std::uint32_t> interface_addresses) {
  if ((ntohl(address) & LOOPBACK_MASK) == LOOPBACK_NETWORK) return true;
  return std::find(interface_addresses.begin(), interface_addresses.end(), address) != interface_addresses.end();
}

bool is_own_peer(std::uint32_t address) {
  std::vector<std::uint32_t> interfaces;
  return plat::ws_interface_addresses(&interfaces) && is_own_address(address, interfaces);
}

bool names_this_host(std::string_view host, const own_names& names) {
  const std::string_view name = without_port(host);
  // ":34" leaves no name. It must stop here, or it would equal the empty host_name that
  // is_foreign_host_line passes when the name cannot be read.
  if (name.empty()) return false;
  if (same_without_case(name, "localhost") || same_without_case(name, names.host_name)) return true;
  std::uint32_t address = 0;
  if (!parse_dotted(name, &address)) return false;
  std::uint32_t local = 0;
  return is_own_address(address, names.interface_addresses) ||
         (parse_dotted(names.local_address, &local) && address == local);
}

bool is_foreign_host_line(const char* line, const char* local_address) {
  constexpr const char* HOST_FIELD = "host:";
  if (!starts_without_case(line, HOST_FIELD)) return false;
  char host_name[HOST_NAME_SIZE] = "";
  if (plat::ws_gethostname(host_name, sizeof host_name) != 0) host_name[0] = '\0';
  std::vector<std::uint32_t> interfaces;
  if (!plat::ws_interface_addresses(&interfaces)) interfaces.clear();
  const own_names names{host_name, local_address, interfaces};
  return !names_this_host(header_value(line, std::strlen(HOST_FIELD)), names);
}
