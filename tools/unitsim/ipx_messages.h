// The messages of the IPX units and the NetWare server, without their IPX
// header: the unit query and its answer, SAP general queries and
// responses, and the description that a unit's TALMIR service tells over
// SPX. Encoders and decoders only: who answers what is ipx_service's.
//
// All numbers big-endian. Free of state: safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipx_wire.h"

namespace unitsim::ipx_messages {

using bytes = std::vector<std::uint8_t>;

// The unit query, sent to socket 0x8449: FF FF C1 00 01 F4.
inline constexpr std::uint8_t unit_query[] = {0xFF, 0xFF, 0xC1, 0x00, 0x01, 0xF4};
bool is_unit_query(const std::uint8_t* data, std::size_t size);

// A unit's answer: FF FF C1 00, six zero bytes, the TLM socket, the HTTP
// socket, and the name with its zero, cut to 19 characters (34 bytes at
// most).
bytes unit_query_answer(std::uint16_t tlm_socket, std::uint16_t http_socket, std::string_view name);

// SAP.
inline constexpr std::uint16_t sap_general_query = 1;
inline constexpr std::uint16_t sap_general_response = 2;
inline constexpr std::uint16_t all_service_types = 0xFFFF;
inline constexpr std::size_t sap_entry_size = 64;
inline constexpr std::size_t sap_name_size = 48;
inline constexpr std::size_t max_sap_entries = 7;  // per response: 2 + 7 * 64 = 450 bytes

// The service type that a general query (00 01 TT TT) asks for; nothing
// for any other datagram.
std::optional<std::uint16_t> sap_query_type(const std::uint8_t* data, std::size_t size);

struct sap_entry {
  std::uint16_t type = 0;
  std::string name;  // cut to 47 characters
  ipx::address address;
  std::uint16_t hops = 1;
};

struct sap_response {
  std::size_t first_entry = 0;  // index of its first entry in the list packed
  bytes data;
};

// Type 2 responses of at most 7 entries each, in the order given; none
// for no entries.
std::vector<sap_response> sap_responses(const std::vector<sap_entry>& entries);

// The description query a workstation sends on the TLM socket.
inline constexpr std::uint8_t description_query[] = {0x00, 0x64, 0x00, 0x02};

// Where the text lies in a description answer: byte 26 is a, byte 27 is
// b - 2a, and the text starts at 28 + 2a + 2b. Both at most 63, so that
// every byte reads the same signed.
struct description_layout {
  std::uint8_t a = 0;
  std::uint8_t byte27 = 0;
  std::size_t text_offset() const { return 28 + 2u * a + 2u * (byte27 + 2u * a); }
  bool operator==(const description_layout&) const = default;
};
inline constexpr std::uint8_t max_layout_byte = 63;

// Zeros, the layout bytes, filler up to the text, the text (cut to 255
// characters) and its zero.
std::string description_answer(std::string_view text, description_layout layout = {});

}  // namespace unitsim::ipx_messages
