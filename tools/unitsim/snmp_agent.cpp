/*
 * Builds one unit's table of variables once, sorted by name, and answers decoded requests from it.
 * answer() is the way in: it drops what the unit stays silent on, lets respond() work out the
 * reply, encodes that and checks its size, and then applies the faults that cut or repeat the
 * finished datagram. Faults that change the contents act earlier, in the constructor or in
 * respond().
 */
#include "tools/unitsim/snmp_agent.h"

#include <algorithm>

namespace unitsim {

namespace {

snmp::varbind octets(const ber::oid& name, const std::string& text) {
  return {name, ber::tag_octet_string, ber::bytes(text.begin(), text.end())};
}

// The request back as an answer: version 1 answers errors with the
// variables as they were asked for.
snmp::message answer_to(const snmp::message& request, std::int64_t status, std::int64_t index) {
  // The copy carries version, community and request id over, so the asker can match the answer to
  // its request.
  snmp::message answer = request;
  answer.type = snmp::get_response;
  answer.error_status = status;
  answer.error_index = index;
  return answer;
}

}  // namespace

snmp_agent::snmp_agent(const unit_desc& unit, const std::string& community)
    : faults_(unit.faults), community_(unit.faults.community.empty() ? community : unit.faults.community) {
  variables_.push_back(octets(oids::sys_descr, unit.description));
  variables_.push_back({oids::if_phys_address, ber::tag_octet_string, ber::bytes(unit.mac.begin(), unit.mac.end())});
  if (!unit.serial.empty()) variables_.push_back(octets(oids::unit_serial, unit.serial));
  variables_.push_back(octets(oids::unit_name, unit.name));
  if (!faults_.no_port) {
    // Always four bytes: the workstation reads that many.
    const std::int64_t port = faults_.port_zero ? 0 : unit.base_port;
    variables_.push_back({oids::unit_base_port, ber::tag_integer, ber::integer_contents(port, 4)});
  }
  // The binary search for get-next in respond() relies on this order.
  std::sort(variables_.begin(), variables_.end(),
            [](const snmp::varbind& a, const snmp::varbind& b) { return a.name < b.name; });
}

snmp::message snmp_agent::respond(const snmp::message& request) const {
  const std::int64_t first = request.varbinds.empty() ? 0 : 1;
  if (faults_.error_status) return answer_to(request, snmp::gen_err, first);
  // Everything here is read-only, which version 1 tells as noSuchName.
  if (request.type == snmp::set_request) return answer_to(request, first ? snmp::no_such_name : snmp::no_error, first);

  snmp::message answer = answer_to(request, snmp::no_error, 0);
  for (std::size_t i = 0; i < answer.varbinds.size(); ++i) {
    const ber::oid& name = request.varbinds[i].name;
    const snmp::varbind* found = nullptr;
    if (request.type == snmp::get_request) {
      for (const auto& variable : variables_) {
        if (variable.name == name) found = &variable;
      }
    } else {
      // Finds the first name strictly after the one asked for, which itself need not exist: {1, 3}
      // leads to sys_descr, while the last name leads to the end and so to noSuchName.
      const auto after = std::upper_bound(variables_.begin(), variables_.end(), name,
                                          [](const ber::oid& n, const snmp::varbind& v) { return n < v.name; });
      if (after != variables_.end()) found = &*after;
    }
    // One miss discards the values already filled in; the index counts from 1.
    if (!found) return answer_to(request, snmp::no_such_name, static_cast<std::int64_t>(i + 1));
    // Replaces the name too, which is how get-next tells the asker where it has got to.
    answer.varbinds[i] = *found;
  }
  return answer;
}

std::vector<ber::bytes> snmp_agent::answer(const snmp::message& request) const {
  if (faults_.silent || request.version != snmp::version_1 || request.community != community_) return {};
  if (request.type != snmp::get_request && request.type != snmp::get_next_request &&
      request.type != snmp::set_request) {
    return {};
  }

  const auto outer = faults_.long_form ? ber::length_form::long_form : ber::length_form::shortest;
  ber::bytes datagram = snmp::encode(respond(request), outer);
  // The tooBig answer repeats the request's variables, so a huge request can exceed the limit
  // again; then nothing is sent.
  if (datagram.size() > max_answer_size) {
    datagram = snmp::encode(answer_to(request, snmp::too_big, 0), outer);
    if (datagram.size() > max_answer_size) return {};
  }
  if (faults_.truncated) datagram.resize(datagram.size() / 2);

  std::vector<ber::bytes> datagrams{datagram};
  if (faults_.twice) datagrams.push_back(datagram);
  return datagrams;
}

}  // namespace unitsim
