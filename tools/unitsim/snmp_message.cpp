/*
 * Turns the bytes of an SNMP message into a message struct and back, on top of the BER reader and
 * writer. decode() works from the outside in, opening a reader on the contents of each nested
 * element, and gives up as a whole at the first level that does not fit. encode() works from the
 * inside out, since each length stands before its contents and has to be known first.
 */
#include "tools/unitsim/snmp_message.h"

namespace unitsim::snmp {

namespace {

bool is_pdu_type(std::uint8_t tag) {
  return tag == get_request || tag == get_next_request || tag == get_response || tag == set_request;
}

// Empty for another tag, and also for a number too long to hold, such as a version of nine bytes.
std::optional<std::int64_t> read_integer(ber::reader& in) {
  const auto e = in.next(ber::tag_integer);
  if (!e) return std::nullopt;
  return ber::integer_value(*e);
}

std::optional<varbind> read_varbind(ber::reader& list) {
  const auto pair = list.next(ber::tag_sequence);
  if (!pair) return std::nullopt;
  ber::reader in = ber::contents_of(*pair);
  const auto name_element = in.next(ber::tag_oid);
  if (!name_element) return std::nullopt;
  auto name = ber::oid_value(*name_element);
  // A value of any tag is accepted and kept undecoded; the at_end() test below refuses a pair with
  // a stray byte after it.
  const auto value = in.next();
  if (!name || !value || !in.at_end()) return std::nullopt;
  return varbind{std::move(*name), value->tag, ber::bytes(value->contents, value->contents + value->length)};
}

}  // namespace

std::optional<message> decode(const std::uint8_t* data, std::size_t size) {
  ber::reader outer(data, size);
  const auto whole = outer.next(ber::tag_sequence);
  if (!whole) return std::nullopt;

  message m;
  ber::reader in = ber::contents_of(*whole);
  const auto version = read_integer(in);
  const auto community = in.next(ber::tag_octet_string);
  const auto pdu = in.next();
  // The PDU was read without naming a tag because four are possible, so its type is checked here.
  if (!version || !community || !pdu || !is_pdu_type(pdu->tag) || !in.at_end()) return std::nullopt;
  m.version = *version;
  m.community.assign(reinterpret_cast<const char*>(community->contents), community->length);
  m.type = pdu->tag;

  ber::reader fields = ber::contents_of(*pdu);
  const auto request_id = read_integer(fields);
  const auto status = read_integer(fields);
  const auto index = read_integer(fields);
  const auto list = fields.next(ber::tag_sequence);
  if (!request_id || !status || !index || !list || !fields.at_end()) return std::nullopt;
  m.request_id = *request_id;
  m.error_status = *status;
  m.error_index = *index;

  ber::reader bindings = ber::contents_of(*list);
  // An empty list is valid and leaves no variables.
  while (!bindings.at_end()) {
    auto binding = read_varbind(bindings);
    if (!binding) return std::nullopt;
    m.varbinds.push_back(std::move(*binding));
  }
  return m;
}

ber::bytes encode(const message& m, ber::length_form outer) {
  ber::bytes list;
  for (const varbind& binding : m.varbinds) {
    ber::bytes pair;
    ber::append(pair, ber::tag_oid, ber::oid_contents(binding.name));
    // Contents go out as stored, so a port padded to four bytes stays that long.
    ber::append(pair, binding.value_tag, binding.value);
    ber::append(list, ber::tag_sequence, pair);
  }

  ber::bytes fields;
  ber::append(fields, ber::tag_integer, ber::integer_contents(m.request_id));
  ber::append(fields, ber::tag_integer, ber::integer_contents(m.error_status));
  ber::append(fields, ber::tag_integer, ber::integer_contents(m.error_index));
  ber::append(fields, ber::tag_sequence, list);

  ber::bytes body;
  ber::append(body, ber::tag_integer, ber::integer_contents(m.version));
  ber::append(body, ber::tag_octet_string, m.community);
  ber::append(body, m.type, fields);

  ber::bytes out;
  // For a probe answer the pair is 20 bytes, the list 22, the fields 33, the body 46 and the whole
  // 48.
  ber::append(out, ber::tag_sequence, body, outer);
  return out;
}

}  // namespace unitsim::snmp
