// A fake NetWare server's bindery for tests: the answers of a server whose
// bindery holds the objects given, for a datagram_responder on the server's
// NCP socket (bindery_protocol.h has the protocol).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ipx/testing/fake_ipx.h"

namespace ipx_testing {

// A bindery object; without a NET_ADDRESS when `socket` is empty.
struct bindery_object {
  std::uint32_t id;
  std::uint16_t type;
  std::string name;
  std::string address;
  std::optional<std::uint16_t> socket;
};

// Answers bindery requests from `objects` (in the order of their ids).
datagram_responder::answer_fn bindery_answers(std::vector<bindery_object> objects);

}  // namespace ipx_testing
