#include "access_app/connection_io.h"

#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "access_app/gateway_trace.h"
#include "access_app/unit_connect.h"
#include "platform/clock.h"

namespace {

using namespace std::chrono_literals;

constexpr auto SHORT_WAIT = 500ms;
constexpr auto LONG_WAIT = 5000ms;

const char* side_name(const ConnectionSide& side) { return side.is_unit_side ? "unit" : "browser"; }

// The wait for the next data; a long one only once.
std::chrono::milliseconds next_wait(ConnectionSide& side) {
  if (side.long_wait_once == 0) return SHORT_WAIT;
  side.long_wait_once = 0;
  return LONG_WAIT;
}

bool wait_readable(ConnectionSide& side) { return plat::clock_wait_readable(side.socket, next_wait(side)); }

void wait_writable(plat::SOCKET s) {
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(s, &writable);
  const timeval wait{0, 500000};
  plat::ws_select(s + 1, nullptr, &writable, nullptr, &wait);
}

// Fills the receive buffer from the socket: the recv result.
int receive(ConnectionSide& side) {
  side.receive_position = 0;
  const int got = plat::ws_recv(side.socket, side.receive_buffer, GATEWAY_BUFFER_SIZE, 0);
  side.receive_count = std::max(got, 0);
  return got;
}

// Moves up to `wanted` buffered bytes to `destination`; the count moved.
int take_buffered(ConnectionSide& side, char* destination, int wanted) {
  const int taken = std::min(wanted, side.receive_count - side.receive_position);
  std::memcpy(destination, side.receive_buffer + side.receive_position, static_cast<std::size_t>(taken));
  side.receive_position += taken;
  if (taken > 0) gateway_dump(side, destination, taken, 0);
  return taken;
}

}  // namespace

int put_buffer(ConnectionSide& side, const char* data, int length) {
  while (length > 0) {
    const int taken = std::min(length, GATEWAY_BUFFER_SIZE - side.send_count);
    std::memcpy(side.send_buffer + side.send_count, data, static_cast<std::size_t>(taken));
    side.send_count += taken;
    data += taken;
    length -= taken;
    if (side.send_count == GATEWAY_BUFFER_SIZE && flush_buffer(side) != 0) return 1;
  }
  return 0;
}

int flush_buffer(ConnectionSide& side) {
  if (side.is_unit_side != 0 && side.connected == 0 && connect_to_unit(side) != 0) return 1;
  int sent_total = 0;
  while (sent_total < side.send_count) {
    const int sent = plat::ws_send(side.socket, side.send_buffer + sent_total, side.send_count - sent_total, 0);
    if (sent == plat::SOCKET_ERROR) {
      const int error = plat::wsa_get_last_error();
      if (error != plat::WSAEWOULDBLOCK) {
        gateway_trace("flush_buffer():  send() encountered error %d\n", error);
        return 1;
      }
      wait_writable(side.socket);
      continue;
    }
    gateway_dump(side, side.send_buffer + sent_total, sent, 1);
    sent_total += sent;
  }
  side.send_count = 0;
  return 0;
}

int get_buffer(ConnectionSide& side, char* destination, int wanted) {
  int delivered = take_buffered(side, destination, wanted);
  if (delivered == wanted) return delivered;

  int got = receive(side);
  while (got > 0) {
    side.long_wait_once = 0;
    side.data_seen = 1;
    delivered += take_buffered(side, destination + delivered, wanted - delivered);
    if (delivered == wanted) return delivered;
    got = receive(side);
  }
  if (got == 0) {
    gateway_trace("get_buffer():  recv() returned 0, assuming disconnect\n");
    return delivered != 0 ? delivered : -1;
  }
  if (plat::wsa_get_last_error() != plat::WSAEWOULDBLOCK) {
    gateway_trace("get_buffer():  recv() encountered error %d.\n", plat::wsa_get_last_error());
    return -1;
  }
  for (;;) {
    if (!wait_readable(side)) return delivered;
    got = receive(side);
    if (got < 0) {
      gateway_trace("get_buffer():  recv() encountered error %d.\n", plat::wsa_get_last_error());
      return -1;
    }
    if (got == 0) {
      if (delivered != 0) {
        gateway_trace(
            "get_buffer():  select() reports loss of connection, returning error indication, returning left over "
            "data in buffer.\n");
        return delivered;
      }
      gateway_trace("get_buffer():  select() reports loss of connection, returning error indication\n");
      return -1;
    }
    side.data_seen = 1;
    delivered += take_buffered(side, destination + delivered, wanted - delivered);
    if (delivered == wanted) return delivered;
  }
}

int get_char(ConnectionSide& side, char* out) {
  if (side.receive_position < side.receive_count) {
    *out = side.receive_buffer[side.receive_position++];
    return 0;
  }
  gateway_trace("get_char():  End of buffer on %s side of connection.\n", side_name(side));
  int got = receive(side);
  if (got > 0) {
    side.long_wait_once = 0;
    side.data_seen = 1;
    *out = side.receive_buffer[side.receive_position++];
    return 0;
  }
  if (got < 0 && plat::wsa_get_last_error() != plat::WSAEWOULDBLOCK) {
    gateway_trace("get_char():  recv() encountered error %d on %s side of connection.\n", plat::wsa_get_last_error(),
                  side_name(side));
    return 1;
  }
  if (!wait_readable(side)) {
    gateway_trace("get_char():  select reports no data ready on %s side of connection.\n", side_name(side));
    return -1;
  }
  got = receive(side);
  if (got > 0) {
    side.data_seen = 1;
    *out = side.receive_buffer[side.receive_position++];
    return 0;
  }
  gateway_trace("get_char():  recv() encountered error %d on %s side of connection.\n",
                got < 0 ? plat::wsa_get_last_error() : 0, side_name(side));
  return 1;
}

int read_line(ConnectionSide& side, char* destination) {
  while (side.line_length < 2 ||
         (side.line[side.line_length - 1] != '\n' && side.line_length < GATEWAY_LINE_LIMIT)) {
    const int result = get_char(side, &side.line[side.line_length]);
    if (result == -1) {
      gateway_trace("read_line():  get_char() reports no data.\n");
      return 0;
    }
    if (result == 1) {
      gateway_trace("read_line():  get_char() reports connection lost.\n");
      return -1;
    }
    ++side.line_length;
  }
  side.line[side.line_length] = '\0';
  if (side.line_length == GATEWAY_LINE_LIMIT) gateway_trace("read_line():  line overflows buffer.\n");
  const int length = side.line_length;
  std::memcpy(destination, side.line, static_cast<std::size_t>(length) + 1);
  side.line_length = 0;
  gateway_dump(side, destination, length, 0);
  return length;
}
