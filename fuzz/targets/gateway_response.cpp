// The gateway's response machine on a unit's answer arriving in pieces (a
// length byte, then up to that many bytes), a step of the machine after
// each, then the unit closing: the status line, the header lines (the
// announced length and type learned, Location and Refresh rewritten,
// Content-Length dropped) and the body, its HTML lines' links rewritten.
#include <cstring>

#include "access_app/request_machine.h"
#include "access_app/response_machine.h"
#include "access_app/testing/paired_connection.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// Steps enough for every wait a closed unit leaves to pass.
constexpr int STEPS_AFTER_CLOSE = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::machine_scratch();
  gateway_testing::paired_connection pair(false);
  GatewayConnection& connection = pair.connection;
  connection.browser_state = request_state::WAIT_FOR_DISCONNECT;
  connection.unit_state = response_state::PROCESS_STATUS_LINE;
  for (fuzz::pieces input(data, size); !input.done() && connection.status == 1;) {
    pair.unit.send(std::string(input.next()));
    ipx2ip_machine(connection);
  }
  pair.unit.close();
  for (int i = 0; i < STEPS_AFTER_CLOSE && connection.status == 1; ++i) ipx2ip_machine(connection);
  fuzz::require(connection.status == -1, "a closed unit ends the response");

  const ConnectionSide& unit = connection.unit;
  fuzz::require(unit.content_length >= -1, "an announced length is -1 or a length");
  fuzz::require(unit.body_count >= 0, "the body's count never goes below 0");
  const ConnectionSide& browser = connection.browser;
  const std::string to_browser =
      pair.browser.received() + std::string(browser.send_buffer, static_cast<std::size_t>(browser.send_count));
  fuzz::require(to_browser.empty() || to_browser.starts_with("HTTP/1.0"), "the browser gets an HTTP/1.0 answer");
  return 0;
}
