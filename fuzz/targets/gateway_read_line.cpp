// The gateway's read_line on the browser side of a connection, the input
// arriving in pieces (a length byte, then up to that many bytes) with a read
// after each, then the browser closing. Every line comes whole and in order;
// what is left at the close is one unfinished line.
#include <cstring>

#include "access_app/connection_io.h"
#include "access_app/testing/paired_connection.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// Reads lines until none is there; the last result (0 or -1).
int read_lines(ConnectionSide& side, std::string& delivered) {
  for (;;) {
    char line[GATEWAY_BUFFER_SIZE];
    const int length = read_line(side, line);
    if (length <= 0) return length;
    fuzz::require(length >= 2 && length <= GATEWAY_LINE_LIMIT, "a line has 2 to 511 characters");
    fuzz::require(line[length] == '\0', "a line is terminated");
    fuzz::require(line[length - 1] == '\n' || length == GATEWAY_LINE_LIMIT, "a line ends with its line feed");
    fuzz::require(std::memchr(line + 1, '\n', static_cast<std::size_t>(length - 2)) == nullptr,
                  "a line ends at its first line feed after its first character");
    delivered.append(line, static_cast<std::size_t>(length));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::machine_scratch();
  gateway_testing::paired_connection pair(false);
  ConnectionSide& side = pair.connection.browser;
  std::string sent, delivered;
  for (fuzz::pieces input(data, size); !input.done();) {
    const std::string piece(input.next());
    pair.browser.send(piece);
    sent += piece;
    fuzz::require(read_lines(side, delivered) == 0, "an open connection waits for more");
  }
  pair.browser.close();
  fuzz::require(read_lines(side, delivered) == -1, "a closed connection is lost");
  fuzz::require(sent.starts_with(delivered), "lines come whole and in order");
  const std::string rest = sent.substr(delivered.size());
  fuzz::require(rest.size() < GATEWAY_LINE_LIMIT && (rest.size() < 2 || rest.find('\n', 1) == std::string::npos),
                "only an unfinished line is left");
  return 0;
}
