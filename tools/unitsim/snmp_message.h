// SNMP version 1 messages: decoding requests and encoding answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/unitsim/ber.h"

namespace unitsim::snmp {

inline constexpr std::int64_t version_1 = 0;  // as it is sent

enum pdu_type : std::uint8_t {
  get_request = 0xa0,
  get_next_request = 0xa1,
  get_response = 0xa2,
  set_request = 0xa3,
};

enum error_status : std::int64_t {
  no_error = 0,
  too_big = 1,
  no_such_name = 2,
  gen_err = 5,
};

// A variable binding: a name and a value, the value as tag and contents.
struct varbind {
  ber::oid name;
  std::uint8_t value_tag = ber::tag_null;
  ber::bytes value;

  bool operator==(const varbind&) const = default;
};

struct message {
  std::int64_t version = version_1;
  std::string community;
  std::uint8_t type = get_request;
  std::int64_t request_id = 0;
  std::int64_t error_status = no_error;
  std::int64_t error_index = 0;
  std::vector<varbind> varbinds;

  bool operator==(const message&) const = default;
};

// A message of any version whose PDU has the layout of the requests and
// the answer (traps do not); nothing when the bytes are not one. Bytes
// after the message are ignored.
std::optional<message> decode(const std::uint8_t* data, std::size_t size);

// Lengths in short form wherever they fit, the outer one in long form
// if asked for.
ber::bytes encode(const message& m, ber::length_form outer = ber::length_form::shortest);

}  // namespace unitsim::snmp
