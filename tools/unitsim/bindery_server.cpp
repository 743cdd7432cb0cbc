/*
 * Builds the list of bindery objects once from the configured units and answers scans and property
 * reads from it. The constructor numbers objects from 1 in list order, and a scan depends on that:
 * the client sends back the last id it received and gets the first later match, so nothing is
 * remembered between requests. Failures are reported as completion codes in the answer, which also
 * repeats the request's sequence number.
 */
#include "tools/unitsim/bindery_server.h"

#include <algorithm>
#include <cctype>

#include "tools/unitsim/ipx_answers.h"

namespace unitsim {

namespace {

// Object type 0xFFFF asks for every type, as NetWare's wildcard does.
constexpr std::uint16_t any_type = 0xFFFF;

bool same_letter(char a, char b) {
  // The casts matter because toupper is undefined for negative values, which a plain char above
  // 0x7f can be.
  return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_letter(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace

// Only the last star needs remembering, since letting an earlier one take more could not help.
// With "*-html" against "Lab-HTML" the star takes L, a and b one at a time, because '-' fails on
// each, and the rest then matches.
bool bindery_name_matches(std::string_view pattern, std::string_view name) {
  // Greedy with one backtrack point: the last star seen.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || same_letter(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (star != std::string_view::npos) {
      // The star takes one more character of the name, and matching resumes just after both.
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The whole pattern must be used up, so "Lab-" does not match "Lab".
  return p == pattern.size();
}

bindery_server::bindery_server(const std::vector<unit_desc>& units, const ipx::network_number& network) {
  for (const unit_desc& unit : units) {
    if (!unit.protocols.ipx) continue;
    const struct {
      std::string name;
      std::uint16_t socket;
    } services[] = {{unit.name, unit.tlm_socket}, {unit.name + "-HTML", unit.http_socket}};
    for (const auto& service : services) {
      // Ids start at 1, which leaves 0 free to mean "before the first object" in a scan.
      object entry{static_cast<std::uint32_t>(objects_.size() + 1), bindery::UNIT_SERVICE_TYPE, service.name,
                   std::nullopt};
      if (!unit.faults.no_net_address) entry.net_address = ipx_address_of(unit.address, network, service.socket);
      objects_.push_back(std::move(entry));
    }
  }
}

bindery::answer bindery_server::answer(const bindery::request& request) const {
  switch (request.function) {
    case bindery::SCAN_OBJECT:
      return scan(request);
    case bindery::READ_PROPERTY:
      return read_property(request);
    default: {
      // Other functions, ATTACH among them, keep the completion code a new answer starts with.
      bindery::answer attached;
      attached.sequence = request.sequence;
      attached.function = request.function;
      return attached;
    }
  }
}

bindery::answer bindery_server::scan(const bindery::request& request) const {
  bindery::answer result;
  result.sequence = request.sequence;
  result.function = bindery::SCAN_OBJECT;
  const std::uint32_t after = request.last_object_id == bindery::FIRST_OBJECT ? 0 : request.last_object_id;
  for (const object& entry : objects_) {
    if (entry.id <= after) continue;
    if (request.object_type != any_type && request.object_type != entry.type) continue;
    if (!bindery_name_matches(request.name, entry.name)) continue;
    result.object = {entry.id, entry.type, entry.name, static_cast<std::uint8_t>(entry.net_address ? 1 : 0), 0, 0};
    return result;
  }
  result.completion = bindery::NO_SUCH_OBJECT;
  return result;
}

bindery::answer bindery_server::read_property(const bindery::request& request) const {
  bindery::answer result;
  result.sequence = request.sequence;
  result.function = bindery::READ_PROPERTY;
  const object* found = nullptr;
  for (const object& entry : objects_) {
    // Names are compared whole here, so * and ? have no special meaning.
    if (entry.type == request.object_type && same_name(entry.name, request.name)) {
      found = &entry;
      break;
    }
  }
  // The order of the checks decides which error is told when several apply: object, then property,
  // then segment.
  if (found == nullptr) {
    result.completion = bindery::NO_SUCH_OBJECT;
  } else if (!found->net_address || !same_name(request.property, net_address_property)) {
    result.completion = bindery::NO_SUCH_PROPERTY;
  } else if (request.segment != 1) {
    result.completion = bindery::NO_SUCH_SEGMENT;
  } else {
    const ipx::address& address = *found->net_address;
    std::copy(address.network.begin(), address.network.end(), result.value.begin());
    std::copy(address.node.begin(), address.node.end(), result.value.begin() + 4);
    // High byte first: socket 0x4001 is stored as 40 01, after four bytes of network and six of
    // node.
    result.value[10] = static_cast<std::uint8_t>(address.socket >> 8);
    result.value[11] = static_cast<std::uint8_t>(address.socket);
  }
  return result;
}

}  // namespace unitsim
