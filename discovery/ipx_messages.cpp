#include "discovery/ipx_messages.h"

#include <cstring>

namespace {

constexpr BYTE UNIT_ANSWER_MARK[4] = {0xFF, 0xFF, 0xC1, 0x00};
constexpr int UNIT_NAME_OFFSET = 14;
constexpr int UNIT_NAME_MOST = 20;
constexpr std::uint16_t SAP_RESPONSE = 2;
constexpr int SAP_HEADER = 2;
constexpr int DESCRIPTION_MOST = 255;

std::uint16_t big_endian16(const BYTE* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

// Copies the text at `from`, which ends at its first zero or after `room`
// bytes, into `to` (room for `size` bytes), cut to fit and terminated.
void copy_text(char* to, std::size_t size, const BYTE* from, std::size_t room) {
  const void* zero = std::memchr(from, 0, room);
  std::size_t length = zero != nullptr ? static_cast<std::size_t>(static_cast<const BYTE*>(zero) - from) : room;
  if (length >= size) length = size - 1;
  std::memcpy(to, from, length);
  to[length] = '\0';
}

}  // namespace

bool read_unit_query_answer(const BYTE* data, int length, unit_query_answer* answer) {
  if (length < UNIT_NAME_OFFSET || std::memcmp(data, UNIT_ANSWER_MARK, sizeof UNIT_ANSWER_MARK) != 0) return false;
  std::memcpy(&answer->tlm_socket, data + 10, 2);
  std::memcpy(&answer->http_socket, data + 12, 2);
  int room = length - UNIT_NAME_OFFSET;
  if (room > UNIT_NAME_MOST) room = UNIT_NAME_MOST;
  copy_text(answer->name, sizeof answer->name, data + UNIT_NAME_OFFSET, static_cast<std::size_t>(room));
  return true;
}

void build_sap_query(std::uint16_t service_type, BYTE query[SAP_QUERY_LENGTH]) {
  query[0] = 0x00;
  query[1] = 0x01;
  query[2] = static_cast<BYTE>(service_type >> 8);
  query[3] = static_cast<BYTE>(service_type);
}

int read_sap_response(const BYTE* data, int length, sap_entry* entries, int capacity) {
  if (length < SAP_HEADER || big_endian16(data) != SAP_RESPONSE) return 0;
  int count = (length - SAP_HEADER) / SAP_ENTRY_SIZE;
  if (count > capacity) count = capacity;
  for (int i = 0; i < count; ++i) {
    const BYTE* at = data + SAP_HEADER + i * SAP_ENTRY_SIZE;
    sap_entry& entry = entries[i];
    entry.service_type = big_endian16(at);
    copy_text(entry.name, sizeof entry.name, at + 2, SAP_NAME_SIZE);
    std::memcpy(entry.network, at + 50, 4);
    std::memcpy(entry.node, at + 54, 6);
    std::memcpy(&entry.socket, at + 60, 2);
  }
  return count;
}

bool read_description_answer(const BYTE* data, int length, char* text, std::size_t size) {
  if (length < 28) return false;
  const int a = static_cast<signed char>(data[26]);
  const int b = static_cast<signed char>(data[27] + 2 * a);
  const int t = 28 + 2 * a + 2 * b;
  // Counts that point before the answer's start carry no text.
  if (t < 0 || length <= t) return false;
  std::size_t room = static_cast<std::size_t>(length - t);
  if (room > DESCRIPTION_MOST) room = DESCRIPTION_MOST;
  copy_text(text, size, data + t, room);
  return true;
}
