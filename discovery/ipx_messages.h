// The datagrams of the IPX search: the unit query and its answers, the SAP
// queries and responses, the description query of a unit's TALMIR service
// and its answer. Readers take the received bytes and their count and never
// look past them; every text they give is cut to its field and terminated.
//
// Free of state: safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

// Service types advertised over SAP (and kept in the bindery).
inline constexpr std::uint16_t SAP_FILE_SERVER = 0x0004;
inline constexpr std::uint16_t SAP_UNIT_SERVICE = 0x0414;

inline constexpr int UNIT_QUERY_LENGTH = 6;
inline constexpr BYTE UNIT_QUERY[UNIT_QUERY_LENGTH] = {0xFF, 0xFF, 0xC1, 0x00, 0x01, 0xF4};
inline constexpr int UNIT_ANSWER_BUFFER = 34;

inline constexpr int SAP_QUERY_LENGTH = 4;
inline constexpr int SAP_RESPONSE_BUFFER = 450;
inline constexpr int SAP_ENTRY_SIZE = 64;
inline constexpr int SAP_NAME_SIZE = 48;
inline constexpr int SAP_MOST_ENTRIES = 7;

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

// The SAP general query for one service type.
void build_sap_query(std::uint16_t service_type, BYTE query[SAP_QUERY_LENGTH]);

// One server entry of a SAP response.
struct sap_entry {
  std::uint16_t service_type;
  char name[SAP_NAME_SIZE];  // at most 47 bytes, terminated
  BYTE network[4];
  BYTE node[6];
  std::uint16_t socket;  // network byte order
};

// Reads the entries of a SAP response (type 2) into `entries`, at most
// `capacity` of them and only those wholly inside the datagram; the number
// read, or 0 when the datagram is no response.
int read_sap_response(const BYTE* data, int length, sap_entry* entries, int capacity);

// Copies the description text of a unit's answer into `text` (room for
// `size` bytes, at most 255 characters, terminated); false when the answer
// carries none, so the unit keeps the description it has.
bool read_description_answer(const BYTE* data, int length, char* text, std::size_t size);
