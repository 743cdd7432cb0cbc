// A datagram answering one of the search's private queries (serial number,
// base port, unit name), read at its fixed offsets and taken into the unit
// list as each of the three answers.
#include <arpa/inet.h>

#include <cstring>

#include "discovery/unit_list.h"
#include "fuzz/support/fuzz_support.h"

namespace {

constexpr int CAPACITY = 2;
const hardware_address UNIT_MAC = {0x02, 0x7E, 0xC1, 0x00, 0x00, 0x08};

sockaddr_in unit_address(std::uint32_t host) {
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(host);
  return from;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto datagram = fuzz::exact_copy(data, size);
  private_answer answer{};
  if (!read_private_answer(datagram.data(), static_cast<int>(datagram.size()), &answer)) return 0;
  fuzz::require(answer.value_length >= 0 && answer.value >= datagram.data() &&
                    answer.value + answer.value_length <= datagram.data() + datagram.size(),
                "the value lies within the datagram");
  if (answer.error_status != 0) return 0;

  std::vector<unit_record> list(CAPACITY);
  const sockaddr_in listed = unit_address(0x0A000064);
  int count = add_unit(list.data(), 0, CAPACITY, listed, UNIT_MAC);
  count = take_serial_answer(list.data(), count, CAPACITY, answer, unit_address(0x0A000065));
  fuzz::require(count == (answer.value_length == 6 ? 2 : 1), "a six-digit serial number adds its unit");
  // After a six-byte value the list is full, so this third address must not push the count past 2.
  count = take_serial_answer(list.data(), count, CAPACITY, answer, unit_address(0x0A000066));
  fuzz::require(count <= CAPACITY, "the count stays within the list");

  // Kept so that a value of any length but four can be shown to leave the port alone.
  const std::uint16_t before = list[0].port;
  take_base_port_answer(list.data(), count, answer, listed, 10000);
  fuzz::require(list[0].port != 0, "a unit never gets port 0");
  fuzz::require(answer.value_length == 4 || list[0].port == before, "only a four-byte value is a port");

  take_unit_name_answer(list.data(), count, answer, listed);
  for (int i = 0; i < count; ++i) {
    const unit_record& unit = list[static_cast<std::size_t>(i)];
    fuzz::require(fuzz::terminated(unit.name, sizeof unit.name), "names are terminated");
  }
  return 0;
}
