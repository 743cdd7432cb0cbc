// A datagram answering the unit search's SNMP probe, taken into the unit
// list: twice from one unit, and once from another when the list has room
// for one unit only.
#include <arpa/inet.h>

#include <cstring>

#include "discovery/unit_list.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// Takes the same datagram four times into one list of two units, from three sender addresses, so
// that repeats, a last free entry and a full list all come up. The list is checked after the
// first, third and fourth time, and the second must leave the count as it was. Answers kept as
// other responders are counted in other_responder_count, which lives outside the list.
constexpr community_name COMMUNITY{{'p', 'u', 'b', 'l', 'i', 'c'}};
constexpr int CAPACITY = 2;

sockaddr_in unit_address(std::uint32_t host) {
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_port = htons(161);
  from.sin_addr.s_addr = htonl(host);
  return from;
}

void check_list(const std::vector<unit_record>& list, int count) {
  fuzz::require(count >= 0 && count <= CAPACITY, "the count stays within the list");
  for (int i = 0; i < count; ++i) {
    const unit_record& unit = list[static_cast<std::size_t>(i)];
    fuzz::require(fuzz::terminated(unit.name, sizeof unit.name), "names are terminated");
    fuzz::require(unit.family == AF_INET && unit.state == 0, "units are socket addresses, not yet expanded");
    for (int j = 0; j < i; ++j) {
      fuzz::require(list[static_cast<std::size_t>(j)].address != unit.address, "each address is listed once");
    }
  }
  fuzz::require(other_responder_count >= 0 && other_responder_count <= OTHER_RESPONDERS_CAPACITY,
                "other responders stay within their list");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto answer = fuzz::exact_copy(data, size);
  const int length = static_cast<int>(answer.size());
  std::vector<unit_record> list(CAPACITY);
  // The count outlives a call, so without this reset earlier inputs would add to it and break the
  // limit of 4 at the end.
  other_responder_count = 0;
  int count = take_probe_answer(COMMUNITY, list.data(), 0, CAPACITY, answer.data(), length, unit_address(0x0A000064));
  check_list(list, count);
  const int once = count;
  count = take_probe_answer(COMMUNITY, list.data(), count, CAPACITY, answer.data(), length, unit_address(0x0A000064));
  // This holds for a datagram that adds nothing too: the count is then 0 both times.
  fuzz::require(count == once, "a unit that answers twice is listed once");
  // The capacity leaves exactly one free entry either way: with once at 1 it is 2 and one is used,
  // with once at 0 it is 1 and none is used.
  count = take_probe_answer(COMMUNITY, list.data(), count, CAPACITY - 1 + once, answer.data(), length,
                            unit_address(0x0A000065));
  check_list(list, count);
  count = take_probe_answer(COMMUNITY, list.data(), count, CAPACITY, answer.data(), length, unit_address(0x0A000066));
  check_list(list, count);
  // Four is the number of calls above, so one call may add one responder at most.
  fuzz::require(other_responder_count <= 4, "each foreign answer is kept once");
  return 0;
}
