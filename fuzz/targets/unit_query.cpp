// A unit's answer to the IPX unit query, read and taken into the IPX unit
// list: into an empty list and into a full one.
#include <cstring>

#include "discovery/sap_servers.h"
#include "fuzz/support/fuzz_support.h"

// Reads the answer on its own, then takes it into the global sap_servers list with a count of 0
// and with a count at capacity, where nothing may be added.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto datagram = fuzz::exact_copy(data, size);
  const int length = static_cast<int>(datagram.size());
  unit_query_answer answer{};
  if (read_unit_query_answer(datagram.data(), length, &answer)) {
    fuzz::require(fuzz::terminated(answer.name, sizeof answer.name), "the name is terminated");
  }

  plat::ipx_sockaddr source{};
  // The node gets a fixed pattern so that the check below can tell that the unit's node is taken
  // from the sender's address.
  std::memset(source.node, 0x11, sizeof source.node);
  const int count = take_unit_query_answer(0, datagram.data(), length, source);
  fuzz::require(count == 0 || count == 1, "one answer adds one unit at most");
  if (count == 1) {
    // Entry 0 is looked at only when the count is 1, as otherwise it may still hold a unit from an
    // earlier input.
    const sap_server& server = sap_servers[0];
    fuzz::require(fuzz::terminated(server.name, sizeof server.name), "the unit's name is terminated");
    fuzz::require(server.address.socket != 0, "a unit without HTTP socket is not added");
    fuzz::require(std::memcmp(server.address.node, source.node, sizeof source.node) == 0,
                  "the unit is reached where the answer came from");
  }
  // Only the count says that the list is full, so the entries need no filling, and the result must
  // be the same for a datagram that is refused.
  fuzz::require(take_unit_query_answer(SAP_SERVERS_CAPACITY, datagram.data(), length, source) == SAP_SERVERS_CAPACITY,
                "a full list stays full");
  return 0;
}
