/*
 * Picks the fields out of received datagrams by fixed or computed offsets, checking the length
 * before each read. Sockets are copied as raw bytes and so stay in network order.
 */
#include "discovery/ipx_messages.h"

#include <cstring>

#include "ipx/datagram_text.h"

namespace {

constexpr BYTE UNIT_ANSWER_MARK[4] = {0xFF, 0xFF, 0xC1, 0x00};
constexpr int UNIT_NAME_OFFSET = 14;
constexpr int UNIT_NAME_MOST = 20;
constexpr int DESCRIPTION_MOST = 255;

}  // namespace

bool read_unit_query_answer(const BYTE* data, int length, unit_query_answer* answer) {
  if (length < UNIT_NAME_OFFSET || std::memcmp(data, UNIT_ANSWER_MARK, sizeof UNIT_ANSWER_MARK) != 0) return false;
  std::memcpy(&answer->tlm_socket, data + 10, 2);
  std::memcpy(&answer->http_socket, data + 12, 2);
  int room = length - UNIT_NAME_OFFSET;
  if (room > UNIT_NAME_MOST) room = UNIT_NAME_MOST;
  copy_datagram_text(answer->name, sizeof answer->name, data + UNIT_NAME_OFFSET, static_cast<std::size_t>(room));
  return true;
}

bool read_description_answer(const BYTE* data, int length, char* text, std::size_t size) {
  if (length < 28) return false;
  const int a = static_cast<signed char>(data[26]);
  const int b = static_cast<signed char>(data[27] + 2 * a);
  // Both counts move the start of the text, and the second byte is itself adjusted by the first.
  // With bytes 26 and 27 holding 1 and 2, a is 1, b is 2 + 2 = 4 and the text starts at 28 + 2 + 8
  // = 38.
  const int t = 28 + 2 * a + 2 * b;
  // Counts that point before the answer's start carry no text.
  if (t < 0 || length <= t) return false;
  std::size_t room = static_cast<std::size_t>(length - t);
  if (room > DESCRIPTION_MOST) room = DESCRIPTION_MOST;
  copy_datagram_text(text, size, data + t, room);
  return true;
}
