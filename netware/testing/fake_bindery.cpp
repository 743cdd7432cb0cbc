/*
 * Builds the answering side of a small bindery server: a function that decodes a request, searches
 * a fixed list of objects and encodes one answer. The list moves into that function, which keeps
 * nothing between requests; a scan advances only by the last id the client sends. Data that does
 * not decode as a request gets no answer.
 */
#include "netware/testing/fake_bindery.h"

#include <cstring>

#include "netware/bindery_protocol.h"
#include "platform/ipx_wire.h"

namespace ipx_testing {

datagram_responder::answer_fn bindery_answers(std::vector<bindery_object> objects) {
  return [objects = std::move(objects)](const std::uint8_t* data, std::size_t size) {
    const auto request = bindery::decode_request(data, size);
    if (!request) return std::vector<bytes>{};
    bindery::answer answer;
    answer.sequence = request->sequence;
    answer.function = request->function;
    answer.completion = bindery::NO_SUCH_OBJECT;
    if (request->function == bindery::ATTACH) answer.completion = bindery::SUCCESS;
    // The first match wins, so the list has to be in ascending id order for a scan to return the
    // lowest id above the last one.
    for (const bindery_object& object : objects) {
      if (object.type != request->object_type) continue;
      // FIRST_OBJECT is the largest 32-bit value, so no id could exceed it and the start of a scan
      // needs its own test.
      if (request->function == bindery::SCAN_OBJECT && (request->last_object_id == bindery::FIRST_OBJECT ||
                                                        object.id > request->last_object_id)) {
        answer.completion = bindery::SUCCESS;
        answer.object = {object.id, object.type, object.name, 1, 0, 0x31};
        break;
      }
      if (request->function == bindery::READ_PROPERTY && object.name == request->name) {
        answer.completion = bindery::NO_SUCH_PROPERTY;
        if (request->property != "NET_ADDRESS" || !object.socket) break;
        answer.completion = bindery::SUCCESS;
        std::memcpy(answer.value.data(), NETWORK.data(), 4);
        const ipx::node_address node = node_of(object.address);
        std::memcpy(answer.value.data() + 4, node.data(), 6);
        answer.value[10] = static_cast<std::uint8_t>(*object.socket >> 8);
        answer.value[11] = static_cast<std::uint8_t>(*object.socket);
        break;
      }
    }
    return std::vector<bytes>{bindery::encode(answer)};
  };
}

}  // namespace ipx_testing
