// A datagram of the bindery protocol, read as a request (the NetWare server
// of unitsim reads those) and as an answer (the NetWare client reads those).
// What either reader takes, the writer writes as a datagram that reads back
// the same, and what it writes the reader takes whole.
#include "fuzz/support/fuzz_support.h"
#include "netware/bindery_protocol.h"

namespace {

bool same(const bindery::request& a, const bindery::request& b) {
  return a.sequence == b.sequence && a.function == b.function && a.last_object_id == b.last_object_id &&
         a.object_type == b.object_type && a.name == b.name && a.property == b.property && a.segment == b.segment;
}

bool same(const bindery::answer& a, const bindery::answer& b) {
  return a.sequence == b.sequence && a.function == b.function && a.completion == b.completion &&
         a.object.id == b.object.id && a.object.type == b.object.type && a.object.name == b.object.name &&
         a.object.has_properties == b.object.has_properties && a.object.flags == b.object.flags &&
         a.object.security == b.object.security && a.value == b.value && a.more_segments == b.more_segments &&
         a.property_flags == b.property_flags;
}

void check_text(const std::string& text, std::size_t field) {
  fuzz::require(text.size() < field, "a text leaves room for its zero in its field");
  fuzz::require(text.find('\0') == std::string::npos, "a text ends at its first zero");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto datagram = fuzz::exact_copy(data, size);
  if (const auto request = bindery::decode_request(datagram.data(), datagram.size())) {
    check_text(request->name, bindery::NAME_SIZE);
    check_text(request->property, bindery::PROPERTY_NAME_SIZE);
    const auto bytes = bindery::encode(*request);
    const auto again = bindery::decode_request(bytes.data(), bytes.size());
    fuzz::require(again && same(*request, *again), "a request reads back the same");
  }
  if (const auto answer = bindery::decode_answer(datagram.data(), datagram.size())) {
    check_text(answer->object.name, bindery::NAME_SIZE);
    const auto bytes = bindery::encode(*answer);
    const auto again = bindery::decode_answer(bytes.data(), bytes.size());
    fuzz::require(again && same(*answer, *again), "an answer reads back the same");
  }
  return 0;
}
