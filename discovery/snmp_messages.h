// The SNMP version 1 messages of the unit search, kept apart from the rules
// that use them. Every request is a fixed byte sequence with short-form BER
// lengths, request-id 0 and the six-byte community name; answers are read at
// the fixed offsets that the same layout gives, and only within the bytes
// received.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

inline constexpr int COMMUNITY_LENGTH = 6;

struct community_name {
  char bytes[COMMUNITY_LENGTH];
};

inline constexpr int PROBE_LENGTH = 42;
inline constexpr int PROBE_ANSWER_LENGTH = 48;      // the 42-byte prefix and a 6-byte hardware address
inline constexpr int PRIVATE_QUERY_LENGTH = 44;
inline constexpr int DESCRIPTION_QUERY_LENGTH = 40;

// Private variables 1.3.6.1.4.1.3217.1.1.X.Y.0 of the units.
struct private_variable {
  BYTE x;
  BYTE y;
};
inline constexpr private_variable SERIAL_NUMBER{2, 7};
inline constexpr private_variable BASE_PORT{4, 5};
inline constexpr private_variable UNIT_NAME{3, 2};

// GetRequest for the hardware address of interface 1.
void build_probe(const community_name& community, BYTE out[PROBE_LENGTH]);
// GetRequest for a private variable.
void build_private_query(const community_name& community, private_variable variable, BYTE out[PRIVATE_QUERY_LENGTH]);
// GetRequest for the system description.
void build_description_query(const community_name& community, BYTE out[DESCRIPTION_QUERY_LENGTH]);

// True when the datagram is a probe answer: at least 48 bytes whose first 42
// are exactly the expected ones. The hardware address is then bytes 42 to 47.
bool is_probe_answer(const community_name& community, const BYTE* data, int length);

// An answer to a private query, read at its fixed offsets.
struct private_answer {
  int error_status;   // byte 20
  int value_length;   // byte 43
  const BYTE* value;  // from byte 44
};

// Reads the fixed offsets; false when the datagram is shorter than its value
// claims (or than the value's first byte).
bool read_private_answer(const BYTE* data, int length, private_answer* answer);

// An answer to the description query: the length byte 39 (a signed 8-bit
// number) and the text from byte 40. False when the datagram has 40 bytes or
// less, or ends before the text it announces.
struct description_answer {
  int text_length;
  const BYTE* text;
};
bool read_description_answer(const BYTE* data, int length, description_answer* answer);
