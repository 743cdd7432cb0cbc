// unitsim's SNMP agent on a request datagram: the request is decoded (and
// written back, it decodes the same), then answered by a unit as it should
// and by units with the faults that change the answer's form. Every answer
// fits a datagram and, unless cut on purpose, decodes as the answer to the
// request.
#include "fuzz/support/fuzz_support.h"
#include "tools/unitsim/snmp_agent.h"

namespace {

using unitsim::snmp_agent;
using unitsim::unit_desc;
namespace snmp = unitsim::snmp;

unit_desc lab_unit() {
  unit_desc unit;
  unit.address = "10.0.0.1";
  unit.mac = {0x02, 0x7e, 0xc1, 0x01, 0xe2, 0x40};
  unit.serial = "015432";
  unit.name = "Lab-A";
  unit.description = "pravin 1000";
  return unit;
}

// The agents of the target: a sound unit, then one with each fault that
// changes what it sends.
const std::vector<snmp_agent>& agents() {
  static const std::vector<snmp_agent> all = [] {
    std::vector<unit_desc> units(6, lab_unit());
    units[1].faults.twice = true;
    units[2].faults.error_status = true;
    units[3].faults.long_form = true;
    units[4].faults.no_port = true;
    units[4].description = std::string(unitsim::max_text_length, 'd');
    units[5].faults.truncated = true;
    std::vector<snmp_agent> made;
    for (const unit_desc& unit : units) made.emplace_back(unit, unitsim::default_community);
    return made;
  }();
  return all;
}

void check_answer(const snmp::message& request, const unitsim::ber::bytes& datagram, bool cut) {
  fuzz::require(datagram.size() <= unitsim::max_answer_size, "an answer fits a datagram");
  if (cut) return;
  const auto answer = snmp::decode(datagram.data(), datagram.size());
  fuzz::require(answer.has_value(), "an answer decodes");
  fuzz::require(answer->type == snmp::get_response && answer->version == request.version &&
                    answer->community == request.community && answer->request_id == request.request_id,
                "an answer answers its request");
  fuzz::require(answer->error_status == snmp::too_big || answer->varbinds.size() == request.varbinds.size(),
                "an answer has a value for each variable asked for");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto datagram = fuzz::exact_copy(data, size);
  const auto request = snmp::decode(datagram.data(), datagram.size());
  if (!request) return 0;
  const auto written = snmp::encode(*request);
  const auto again = snmp::decode(written.data(), written.size());
  fuzz::require(again && *again == *request, "a message reads back the same");

  for (const snmp_agent& agent : agents()) {
    const auto answers = agent.answer(*request);
    fuzz::require(answers.size() <= 2, "a unit answers twice at most");
    for (const auto& answer : answers) check_answer(*request, answer, &agent == &agents().back());
  }
  return 0;
}
