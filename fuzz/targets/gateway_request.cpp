// The gateway's request machine on a browser's request arriving in pieces (a
// length byte, then up to that many bytes), a step of the machine after
// each, then the browser closing. The unit gets an HTTP/1.0 request line
// for the browser's method, and the unit's name comes from the URL.
#include <cctype>
#include <cstring>
#include <string>

#include "access_app/request_machine.h"
#include "access_app/testing/paired_connection.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// Steps enough for every wait a closed browser leaves to pass.
constexpr int STEPS_AFTER_CLOSE = 16;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool ended(const GatewayConnection& connection) {
  return connection.status == -1 || connection.browser_state == request_state::WAIT_FOR_DISCONNECT;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::machine_scratch();
  gateway_testing::paired_connection pair(false);
  GatewayConnection& connection = pair.connection;
  ipx_present.store(1);
  connection.browser_state = request_state::GET_REQUEST_HEADER;
  connection.browser.idle_count = 4;
  connection.unit.unit_name[0] = '\0';
  std::string sent;
  for (fuzz::pieces input(data, size); !input.done() && !ended(connection);) {
    const std::string piece(input.next());
    pair.browser.send(piece);
    sent += piece;
    ip2ipx_machine(connection);
  }
  pair.browser.close();
  for (int i = 0; i < STEPS_AFTER_CLOSE && !ended(connection); ++i) ip2ipx_machine(connection);
  fuzz::require(ended(connection), "a closed browser ends the request");

  const ConnectionSide& unit = connection.unit;
  fuzz::require(fuzz::terminated(unit.unit_name, sizeof unit.unit_name), "the unit's name is terminated");
  fuzz::require(std::strpbrk(unit.unit_name, "/\\") == nullptr, "the unit's name is of one path segment");
  // A dash stays in the name only where the gateway's own "-HTML" ending
  // followed it.
  if (std::strchr(unit.unit_name, '-') != nullptr) {
    fuzz::require(lower(sent).find(lower(std::string(unit.unit_name) + "-HTML")) != std::string::npos,
                  "a name keeps its dashes only before the -HTML ending");
  }
  const std::string to_unit =
      pair.unit.received() + std::string(unit.send_buffer, static_cast<std::size_t>(unit.send_count));
  if (to_unit.empty()) return 0;
  // The request line's first word, as the machine cuts it.
  constexpr const char* SPACE = " \t\n\v\f\r";
  const std::size_t method_start = sent.find_first_not_of(SPACE);
  const std::string method = sent.substr(method_start, sent.find_first_of(SPACE, method_start) - method_start);
  fuzz::require(to_unit.starts_with(method + " "), "the unit's request starts with the browser's method");
  const std::size_t line_end = to_unit.find("\r\n");
  fuzz::require(line_end != std::string::npos && to_unit.substr(0, line_end).ends_with(" HTTP/1.0"),
                "the unit's request line is HTTP/1.0");
  return 0;
}
