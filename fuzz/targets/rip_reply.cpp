// A router's RIP reply taken into the network table of a search, by the
// configuration program's rules and by the unit access program's.
#include <arpa/inet.h>

#include "discovery/discovery_settings.h"
#include "discovery/network_table.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// Takes one reply into a new table of six entries twice, once under each program's rules. Entry 0
// is filled by hand as the interface, and the reply may add networks after it. The count and the
// added entries are checked before merge_masks runs, the masks after it.
constexpr int CAPACITY = 6;  // small, so that replies fill it
constexpr int HOP_LIMIT = 4;

void take_reply(disc_program program, const std::vector<std::uint8_t>& reply) {
  disc_set_program(program);
  std::vector<net_entry> table(CAPACITY);
  table[0] = net_entry{htonl(0x0A000005), htonl(0x0A000000), htonl(0xFF000000), 1, htonl(0xFF000000)};
  const int count = process_routing_reply(table.data(), 0, 1, CAPACITY, HOP_LIMIT, reply.data(),
                                          static_cast<int>(reply.size()));
  fuzz::require(count >= 1 && count <= CAPACITY, "the count stays within the table");
  for (int i = 1; i < count; ++i) {
    const net_entry& added = table[static_cast<std::size_t>(i)];
    fuzz::require(added.network != 0, "no network 0 is added");
    fuzz::require(added.address == table[0].address, "added networks are reached through the interface");
    for (int j = 0; j < i; ++j) {
      fuzz::require(table[static_cast<std::size_t>(j)].network != added.network, "each network is added once");
    }
  }
  merge_masks(table.data(), 0, 1, count);
  if (program == disc_program::korrin && table[0].guessed) {
    for (int i = 1; i < count; ++i) {
      fuzz::require(table[static_cast<std::size_t>(i)].mask == table[0].mask, "a guessed mask is merged into all");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto reply = fuzz::exact_copy(data, size);
  take_reply(disc_program::korrin, reply);
  take_reply(disc_program::discover, reply);
  return 0;
}
