// The SNMP agent of one unit: the variables a search reads, and the answers
// to requests for them, misbehaving as the unit's faults say.
#pragma once

#include <string>
#include <vector>

#include "tools/unitsim/ber.h"
#include "tools/unitsim/snmp_message.h"
#include "tools/unitsim/unit_config.h"

namespace unitsim {

namespace oids {
inline const ber::oid sys_descr = {1, 3, 6, 1, 2, 1, 1, 1, 0};
inline const ber::oid if_phys_address = {1, 3, 6, 1, 2, 1, 2, 2, 1, 6, 1};
inline const ber::oid unit_serial = {1, 3, 6, 1, 4, 1, 3217, 1, 1, 2, 7, 0};
inline const ber::oid unit_name = {1, 3, 6, 1, 4, 1, 3217, 1, 1, 3, 2, 0};
inline const ber::oid unit_base_port = {1, 3, 6, 1, 4, 1, 3217, 1, 1, 4, 5, 0};
}  // namespace oids

// Answers bigger than this are refused with tooBig: they would not cross
// an Ethernet in one piece.
inline constexpr std::size_t max_answer_size = 1472;

class snmp_agent {
 public:
  // `community`: what the unit answers unless its faults name another.
  snmp_agent(const unit_desc& unit, const std::string& community);

  // The datagrams the unit sends back: none (not for it, or not a request
  // it answers), one, or two when it answers twice.
  std::vector<ber::bytes> answer(const snmp::message& request) const;

  // In order of name.
  const std::vector<snmp::varbind>& variables() const { return variables_; }

 private:
  snmp::message respond(const snmp::message& request) const;

  search_faults faults_;
  std::string community_;
  std::vector<snmp::varbind> variables_;
};

}  // namespace unitsim
