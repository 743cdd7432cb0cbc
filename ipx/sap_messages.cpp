/*
 * Writes the four-byte SAP query and takes responses apart at fixed offsets: a two-byte type, then
 * entries of 64 bytes. Numbers are put together byte by byte, so the datagram needs no alignment.
 */
#include "ipx/sap_messages.h"

#include <cstring>

#include "ipx/datagram_text.h"

namespace {

constexpr std::uint16_t SAP_RESPONSE = 2;
constexpr int SAP_HEADER = 2;

std::uint16_t big_endian16(const BYTE* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

}  // namespace

void build_sap_query(std::uint16_t service_type, BYTE query[SAP_QUERY_LENGTH]) {
  query[0] = 0x00;
  query[1] = 0x01;
  query[2] = static_cast<BYTE>(service_type >> 8);
  query[3] = static_cast<BYTE>(service_type);
}

int read_sap_response(const BYTE* data, int length, sap_entry* entries, int capacity) {
  if (length < SAP_HEADER || big_endian16(data) != SAP_RESPONSE) return 0;
  // The division drops a torn last entry: 128 bytes give 126 / 64 = 1.
  int count = (length - SAP_HEADER) / SAP_ENTRY_SIZE;
  if (count > capacity) count = capacity;
  for (int i = 0; i < count; ++i) {
    const BYTE* at = data + SAP_HEADER + i * SAP_ENTRY_SIZE;
    sap_entry& entry = entries[i];
    entry.service_type = big_endian16(at);
    copy_datagram_text(entry.name, sizeof entry.name, at + 2, SAP_NAME_SIZE);
    std::memcpy(entry.network, at + 50, 4);
    std::memcpy(entry.node, at + 54, 6);
    // Copied as it stands, so unlike service_type it stays in network byte order.
    std::memcpy(&entry.socket, at + 60, 2);
  }
  return count;
}
