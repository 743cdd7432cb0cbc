// The datagrams of the IPX search that units alone speak: the unit query and
// its answers, the description query of a unit's TALMIR service and its
// answer (the SAP datagrams, which NetWare servers speak too, are in
// ipx/sap_messages.h). Readers take the received bytes and their count and
// never look past them; every text they give is cut to its field and
// terminated.
//
// Free of state: safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

inline constexpr int UNIT_QUERY_LENGTH = 6;
inline constexpr BYTE UNIT_QUERY[UNIT_QUERY_LENGTH] = {0xFF, 0xFF, 0xC1, 0x00, 0x01, 0xF4};
inline constexpr int UNIT_ANSWER_BUFFER = 34;

inline constexpr int TALMIR_QUERY_LENGTH = 4;
inline constexpr BYTE TALMIR_QUERY[TALMIR_QUERY_LENGTH] = {0x00, 0x64, 0x00, 0x02};
inline constexpr int TALMIR_ANSWER_BUFFER = 600;

// A unit's answer to the unit query.
struct unit_query_answer {
  std::uint16_t tlm_socket;   // network byte order
  std::uint16_t http_socket;  // network byte order
  char name[21];              // at most 20 bytes of the datagram
};

// Reads an answer to the unit query; false when the datagram is not one
// (wrong mark, too short for its sockets).
bool read_unit_query_answer(const BYTE* data, int length, unit_query_answer* answer);

// Copies the description text of a unit's answer into `text` (room for
// `size` bytes, at most 255 characters, terminated); false when the answer
// carries none, so the unit keeps the description it has.
bool read_description_answer(const BYTE* data, int length, char* text, std::size_t size);
