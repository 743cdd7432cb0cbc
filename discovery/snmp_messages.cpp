/*
 * Joins two constant byte runs around the community name to make each request, and uses the same
 * join to make the prefix that a probe answer must match. Since the layout never varies, answers
 * need no BER parser: the readers pick single bytes at offsets and check the announced length
 * against the bytes received. Nothing is kept between calls, and the readers return pointers into
 * the caller's buffer.
 */
#include "discovery/snmp_messages.h"

#include <cstring>

namespace {

// Writes head, the community name, then tail.
template <std::size_t Head, std::size_t Tail>
void assemble(const BYTE (&head)[Head], const community_name& community, const BYTE (&tail)[Tail], BYTE* out) {
  std::memcpy(out, head, Head);
  std::memcpy(out + Head, community.bytes, COMMUNITY_LENGTH);
  std::memcpy(out + Head + COMMUNITY_LENGTH, tail, Tail);
}

// A BER length byte counts what follows it: 0x28 is 40 of the probe's 42 bytes, 0x1B is 27 of the
// tail's 29. The heads end in 04 06, a string of six bytes, so a community name of another length
// would need other constants.
constexpr BYTE PROBE_HEAD[] = {0x30, 0x28, 0x02, 0x01, 0x00, 0x04, 0x06};
constexpr BYTE PROBE_TAIL[] = {0xA0, 0x1B, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x10, 0x30, 0x0E,
                               0x06, 0x0A, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x02, 0x02, 0x01, 0x06, 0x01, 0x05, 0x00};
constexpr BYTE ANSWER_HEAD[] = {0x30, 0x2E, 0x02, 0x01, 0x00, 0x04, 0x06};
// The lengths here include the six address bytes that follow the constant: 0x2E is 46 of the 48
// bytes of the whole answer.
constexpr BYTE ANSWER_TAIL[] = {0xA2, 0x21, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x16, 0x30, 0x14,
                                0x06, 0x0A, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x02, 0x02, 0x01, 0x06, 0x01, 0x04, 0x06};
constexpr BYTE PRIVATE_HEAD[] = {0x30, 0x2A, 0x02, 0x01, 0x00, 0x04, 0x06};
constexpr BYTE DESCRIPTION_HEAD[] = {0x30, 0x26, 0x02, 0x01, 0x00, 0x04, 0x06};
constexpr BYTE DESCRIPTION_TAIL[] = {0xA0, 0x19, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0E,
                                     0x30, 0x0C, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00};

static_assert(sizeof PROBE_HEAD + COMMUNITY_LENGTH + sizeof PROBE_TAIL == PROBE_LENGTH);
static_assert(sizeof ANSWER_HEAD + COMMUNITY_LENGTH + sizeof ANSWER_TAIL == PROBE_ANSWER_LENGTH - 6);
static_assert(sizeof DESCRIPTION_HEAD + COMMUNITY_LENGTH + sizeof DESCRIPTION_TAIL == DESCRIPTION_QUERY_LENGTH);

// Head and community take bytes 0 to 12, the PDU header 13 and 14, the request-id 15 to 17 and the
// error status 18 to 20, its value last.
constexpr int ERROR_STATUS_OFFSET = 20;
// The object identifier of a private variable fills bytes 28 to 41, so the value's tag is byte 42.
// The description's identifier is four bytes shorter, which gives 39 and 40 below.
constexpr int VALUE_LENGTH_OFFSET = 43;
constexpr int VALUE_OFFSET = 44;
constexpr int TEXT_LENGTH_OFFSET = 39;
constexpr int TEXT_OFFSET = 40;

}  // namespace

void build_probe(const community_name& community, BYTE out[PROBE_LENGTH]) {
  assemble(PROBE_HEAD, community, PROBE_TAIL, out);
}

void build_private_query(const community_name& community, private_variable variable, BYTE out[PRIVATE_QUERY_LENGTH]) {
  // 0x99 0x11 is 3217 in base 128: 25 * 128 + 17, with the high bit marking that another byte
  // follows. The variable's x and y are written as single bytes, so each must stay below 0x80.
  const BYTE tail[] = {0xA0, 0x1D, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x12, 0x30, 0x10,
                       0x06, 0x0C, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x99, 0x11, 0x01, 0x01, variable.x, variable.y,
                       0x00, 0x05, 0x00};
  static_assert(sizeof PRIVATE_HEAD + COMMUNITY_LENGTH + sizeof tail == PRIVATE_QUERY_LENGTH);
  assemble(PRIVATE_HEAD, community, tail, out);
}

void build_description_query(const community_name& community, BYTE out[DESCRIPTION_QUERY_LENGTH]) {
  assemble(DESCRIPTION_HEAD, community, DESCRIPTION_TAIL, out);
}

// The length is checked first so that the compare stays inside the datagram. Bytes after the
// prefix are not compared, and a datagram longer than 48 bytes still matches.
bool is_probe_answer(const community_name& community, const BYTE* data, int length) {
  if (length < PROBE_ANSWER_LENGTH) return false;
  BYTE expected[PROBE_ANSWER_LENGTH - 6];
  assemble(ANSWER_HEAD, community, ANSWER_TAIL, expected);
  return std::memcmp(data, expected, sizeof expected) == 0;
}

// Needs at least 45 bytes, so value[0] can be read even when the value length is 0. A length byte
// of 4 needs 48. The fields may be filled although the result is false, and value is valid only as
// long as data is.
bool read_private_answer(const BYTE* data, int length, private_answer* answer) {
  if (length <= VALUE_OFFSET) return false;
  answer->error_status = data[ERROR_STATUS_OFFSET];
  answer->value_length = data[VALUE_LENGTH_OFFSET];
  answer->value = data + VALUE_OFFSET;
  return VALUE_OFFSET + answer->value_length <= length;
}

// A length byte above 127 turns negative and passes the last check, so a caller must test
// text_length before using it as a size.
bool read_description_answer(const BYTE* data, int length, description_answer* answer) {
  if (length <= TEXT_OFFSET) return false;
  answer->text_length = static_cast<signed char>(data[TEXT_LENGTH_OFFSET]);
  answer->text = data + TEXT_OFFSET;
  return TEXT_OFFSET + answer->text_length <= length;
}
