// The datagrams of the Service Advertising Protocol on the emulated IPX
// network: the general query for one service type and its response, which
// both the unit search and the NetWare client send and read. The reader
// takes the received bytes and their count and never looks past them; every
// name it gives is cut to its field and terminated.
//
// Free of state: safe from any thread.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Service types advertised over SAP (and kept in the bindery).
inline constexpr std::uint16_t SAP_FILE_SERVER = 0x0004;
inline constexpr std::uint16_t SAP_UNIT_SERVICE = 0x0414;

inline constexpr int SAP_QUERY_LENGTH = 4;
inline constexpr int SAP_RESPONSE_BUFFER = 450;
inline constexpr int SAP_ENTRY_SIZE = 64;
inline constexpr int SAP_NAME_SIZE = 48;
inline constexpr int SAP_MOST_ENTRIES = 7;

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
