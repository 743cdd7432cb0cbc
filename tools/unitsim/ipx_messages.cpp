/*
 * Builds and recognises the payloads as plain bytes, in order from the front. Queries are matched
 * by exact size as well as content, so a longer datagram with the right start is refused. Names
 * and texts are cut before they are appended, which leaves room for their closing zero.
 */
#include "tools/unitsim/ipx_messages.h"

#include <algorithm>
#include <cstring>

namespace unitsim::ipx_messages {

namespace {

constexpr std::size_t max_answer_name = 19;
constexpr std::size_t max_description = 255;
// Between the layout bytes and the text: visible, so that a reader that
// takes the text from the wrong place shows it.
constexpr char filler = '.';

void put16(bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace

bool is_unit_query(const std::uint8_t* data, std::size_t size) {
  // The size is compared first, so memcmp never reads past a short datagram.
  return size == sizeof unit_query && std::memcmp(data, unit_query, size) == 0;
}

bytes unit_query_answer(std::uint16_t tlm_socket, std::uint16_t http_socket, std::string_view name) {
  bytes out = {0xFF, 0xFF, 0xC1, 0x00, 0, 0, 0, 0, 0, 0};
  put16(out, tlm_socket);
  put16(out, http_socket);
  name = name.substr(0, max_answer_name);
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
  return out;
}

std::optional<std::uint16_t> sap_query_type(const std::uint8_t* data, std::size_t size) {
  if (size != 4 || data[0] != 0 || data[1] != sap_general_query) return std::nullopt;
  return static_cast<std::uint16_t>(data[2] << 8 | data[3]);
}

std::vector<sap_response> sap_responses(const std::vector<sap_entry>& entries) {
  std::vector<sap_response> responses;
  // Ten entries make two responses, with first 0 and then 7; an empty list never enters the loop.
  for (std::size_t first = 0; first < entries.size(); first += max_sap_entries) {
    sap_response response{first, {}};
    put16(response.data, sap_general_response);
    const std::size_t end = std::min(entries.size(), first + max_sap_entries);
    for (std::size_t i = first; i < end; ++i) {
      const sap_entry& entry = entries[i];
      put16(response.data, entry.type);
      // Cut to 47, so the padding below is at least one zero byte and the name stays terminated.
      const std::string_view name = std::string_view(entry.name).substr(0, sap_name_size - 1);
      response.data.insert(response.data.end(), name.begin(), name.end());
      response.data.insert(response.data.end(), sap_name_size - name.size(), 0);
      response.data.insert(response.data.end(), entry.address.network.begin(), entry.address.network.end());
      response.data.insert(response.data.end(), entry.address.node.begin(), entry.address.node.end());
      put16(response.data, entry.address.socket);
      put16(response.data, entry.hops);
    }
    responses.push_back(std::move(response));
  }
  return responses;
}

std::string description_answer(std::string_view text, description_layout layout) {
  std::string out(26, '\0');
  out += static_cast<char>(layout.a);
  out += static_cast<char>(layout.byte27);
  // The offset is at least 28, the length so far, so this only lengthens. With a = 2 and byte27 =
  // 1 it is 28 + 4 + 10 = 42, which adds 14 fillers.
  out.resize(layout.text_offset(), filler);
  out += text.substr(0, max_description);
  out += '\0';
  return out;
}

}  // namespace unitsim::ipx_messages
