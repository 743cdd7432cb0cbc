/*
 * Moves bytes between a non-blocking socket and the send and receive buffers of one side of a
 * connection, with every wait cut at the side's deadlines. The reading functions use up the
 * buffered bytes first, then try the socket, and wait only when it has nothing. Sending goes the
 * other way: put_buffer collects bytes and flush_buffer empties the buffer, waiting whenever the
 * socket is full. Data that moves in either direction renews the idle deadline, while the request
 * deadline stays where set_wait_deadlines put it. Buffers, positions and the partial line live in
 * the ConnectionSide, so a call that came back early can be resumed by the next.
 */
#include "access_app/connection_io.h"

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
// One slice of waiting for room to send. flush_buffer repeats it until bytes go out or the idle
// deadline passes, so it is not a limit of its own.
constexpr auto WRITE_WAIT = 500ms;

// How a wait on a side ended.
enum class wait_end { ready, quiet, deadline };

const char* side_name(const ConnectionSide& side) { return side.is_unit_side ? "unit" : "browser"; }

// Deadlines are kept as the time since the clock's epoch, so that a zero mark can stand for no
// deadline.
clock_mark mark_of(plat::clock_time time) { return std::chrono::duration_cast<clock_mark>(time.time_since_epoch()); }

// The side has moved: it may stand still for its idle limit from now.
void note_progress(ConnectionSide& side) {
  if (side.idle_limit > 0ms) side.idle_deadline = mark_of(plat::clock_now()) + side.idle_limit;
}

// `wanted`, cut at the deadlines of a wait on `side` (the request's only
// for a read); zero once one has passed.
std::chrono::milliseconds allowed_wait(const ConnectionSide& side, std::chrono::milliseconds wanted, bool reading) {
  const clock_mark now = mark_of(plat::clock_now());
  for (const clock_mark deadline : {side.idle_deadline, reading ? side.request_deadline : clock_mark{}}) {
    // A passed deadline gives zero rather than a negative time, and callers take zero as the sign
    // of failure. With 500 ms wanted, the idle deadline 200 ms away and the request deadline 50 ms
    // away, a read may wait 50 ms and a write 200 ms.
    if (deadline != clock_mark{}) wanted = std::min(wanted, std::max(deadline - now, clock_mark{}));
  }
  return wanted;
}

// Whether the side's request line and header are overdue, whatever is
// still arriving.
bool request_overdue(const ConnectionSide& side) {
  // allowed_wait looks at this deadline only when a read has to wait. A peer that keeps sending
  // single bytes might avoid that, so get_char also asks here before it refills the buffer.
  return side.request_deadline != clock_mark{} && mark_of(plat::clock_now()) >= side.request_deadline;
}

void trace_deadline(const ConnectionSide& side, const char* operation) {
  gateway_trace("%s():  deadline passed on %s side of connection.\n", operation, side_name(side));
}

// The wait for the next data; a long one only once.
std::chrono::milliseconds next_wait(ConnectionSide& side) {
  if (side.long_wait_once == 0) return SHORT_WAIT;
  side.long_wait_once = 0;
  return LONG_WAIT;
}

wait_end wait_readable(ConnectionSide& side, const char* operation) {
  // next_wait uses up the long wait even when a deadline then cuts it short or no data comes.
  const std::chrono::milliseconds time = allowed_wait(side, next_wait(side), true);
  if (time == 0ms) {
    trace_deadline(side, operation);
    return wait_end::deadline;
  }
  return plat::clock_wait_readable(side.socket, time) ? wait_end::ready : wait_end::quiet;
}

// Waits a while for the side to take data; false when its deadline has
// passed.
bool wait_writable(ConnectionSide& side) {
  const std::chrono::milliseconds time = allowed_wait(side, WRITE_WAIT, false);
  if (time == 0ms) {
    trace_deadline(side, "flush_buffer");
    return false;
  }
  // The result is not needed: flush_buffer tries the send again after each wait, and that shows
  // whether there is room.
  plat::clock_wait_writable(side.socket, time);
  return true;
}

// Fills the receive buffer from the socket: the recv result.
int receive(ConnectionSide& side) {
  // Starts the buffer afresh, so a reader must have used up its bytes before calling this.
  side.receive_position = 0;
  const int got = plat::ws_recv(side.socket, side.receive_buffer, GATEWAY_BUFFER_SIZE, 0);
  // A close or an error leaves the buffer empty, so that no old bytes are read again.
  side.receive_count = std::max(got, 0);
  if (got > 0) note_progress(side);
  return got;
}

// Moves up to `wanted` buffered bytes to `destination`; the count moved.
int take_buffered(ConnectionSide& side, char* destination, int wanted) {
  // Gives 0 for an empty buffer. A result below `wanted` means the buffer is now used up, which
  // get_buffer relies on before it receives again.
  const int taken = std::min(wanted, side.receive_count - side.receive_position);
  std::memcpy(destination, side.receive_buffer + side.receive_position, static_cast<std::size_t>(taken));
  side.receive_position += taken;
  if (taken > 0) gateway_dump(side, destination, taken, 0);
  return taken;
}

}  // namespace

// Copies in pieces that fit the free room. With a 512-byte buffer that starts empty, 600 bytes
// fill it once, the flush sends 512, and 88 stay until a later flush.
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
  // Comes before the loop over the buffered bytes, so the connection is made even when there are
  // none.
  if (side.is_unit_side != 0 && side.connected == 0 && connect_to_unit(side) != 0) return 1;
  int sent_total = 0;
  while (sent_total < side.send_count) {
    // send may take just part of the bytes; sent_total marks where the next try goes on.
    const int sent = plat::ws_send(side.socket, side.send_buffer + sent_total, side.send_count - sent_total, 0);
    if (sent == plat::SOCKET_ERROR) {
      const int error = plat::wsa_get_last_error();
      if (error != plat::WSAEWOULDBLOCK) {
        gateway_trace("flush_buffer():  send() encountered error %d\n", error);
        return 1;
      }
      // A full socket is no error until the idle deadline passes; until then the same bytes are
      // tried again.
      if (!wait_writable(side)) return 1;
      continue;
    }
    // Each part taken renews the idle deadline, so a slow peer that keeps taking bytes can hold a
    // flush for longer than the idle limit in all.
    note_progress(side);
    gateway_dump(side, side.send_buffer + sent_total, sent, 1);
    sent_total += sent;
  }
  side.send_count = 0;
  return 0;
}

// Works in three stages: what is buffered, then what the socket gives at once, then what comes
// within a wait. Having all the wanted bytes ends any stage. Surplus bytes stay in the receive
// buffer for the next call.
int get_buffer(ConnectionSide& side, char* destination, int wanted) {
  int delivered = take_buffered(side, destination, wanted);
  if (delivered == wanted) return delivered;

  int got = receive(side);
  while (got > 0) {
    // Data has come, so the long first wait is no longer called for.
    side.long_wait_once = 0;
    side.data_seen = 1;
    delivered += take_buffered(side, destination + delivered, wanted - delivered);
    if (delivered == wanted) return delivered;
    got = receive(side);
  }
  if (got == 0) {
    gateway_trace("get_buffer():  recv() returned 0, assuming disconnect\n");
    // The bytes in hand go out first. The next call finds nothing buffered, gets 0 from recv again
    // and then reports the loss.
    return delivered != 0 ? delivered : -1;
  }
  if (plat::wsa_get_last_error() != plat::WSAEWOULDBLOCK) {
    gateway_trace("get_buffer():  recv() encountered error %d.\n", plat::wsa_get_last_error());
    return -1;
  }
  // Each round begins a new wait, so data that trickles in keeps the call going until the wanted
  // count is reached, a wait stays quiet, a deadline passes or the connection ends.
  for (;;) {
    const wait_end waited = wait_readable(side, "get_buffer");
    if (waited == wait_end::deadline) return delivered != 0 ? delivered : -1;
    if (waited == wait_end::quiet) return delivered;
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
    // long_wait_once needs no clearing here, since the wait just before has done it.
    side.data_seen = 1;
    delivered += take_buffered(side, destination + delivered, wanted - delivered);
    if (delivered == wanted) return delivered;
  }
}

int get_char(ConnectionSide& side, char* out) {
  // Buffered bytes are handed out without a look at the clock; the request deadline is checked
  // when the buffer has run out.
  if (side.receive_position < side.receive_count) {
    *out = side.receive_buffer[side.receive_position++];
    return 0;
  }
  gateway_trace("get_char():  End of buffer on %s side of connection.\n", side_name(side));
  if (request_overdue(side)) {
    trace_deadline(side, "get_char");
    return 1;
  }
  int got = receive(side);
  if (got > 0) {
    side.long_wait_once = 0;
    side.data_seen = 1;
    *out = side.receive_buffer[side.receive_position++];
    return 0;
  }
  // A recv of 0 passes on to the wait as well. A closed socket counts as readable, so the second
  // receive gets 0 again and the call ends with 1.
  if (got < 0 && plat::wsa_get_last_error() != plat::WSAEWOULDBLOCK) {
    gateway_trace("get_char():  recv() encountered error %d on %s side of connection.\n", plat::wsa_get_last_error(),
                  side_name(side));
    return 1;
  }
  const wait_end waited = wait_readable(side, "get_char");
  if (waited == wait_end::deadline) return 1;
  if (waited == wait_end::quiet) {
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

// Both idle deadlines start at `accepted`, not at the time of this call, so time already spent
// counts. Accepted at 10 s with limits of 30 s and 60 s, the request is due at 40 s and either
// side may stand still until 70 s. The request deadline is set for the browser side alone.
void set_wait_deadlines(GatewayConnection& connection, plat::clock_time accepted,
                        std::chrono::milliseconds request_limit, std::chrono::milliseconds idle_limit) {
  const clock_mark start = mark_of(accepted);
  connection.browser.request_deadline = request_limit > 0ms ? start + request_limit : clock_mark{};
  for (ConnectionSide* side : {&connection.browser, &connection.unit}) {
    side->idle_limit = idle_limit;
    side->idle_deadline = idle_limit > 0ms ? start + idle_limit : clock_mark{};
  }
}

// Receives over whatever is still buffered, so unread bytes are lost too. It makes one receive a
// call: a close behind more than a buffer's worth of data is seen by a later call. Dropped data
// still renews the idle deadline.
bool side_closed(ConnectionSide& side) {
  const int got = receive(side);
  if (got > 0) return false;
  if (got == 0) {
    gateway_trace("side_closed():  recv() returned 0 on %s side of connection.\n", side_name(side));
    return true;
  }
  if (plat::wsa_get_last_error() == plat::WSAEWOULDBLOCK) return false;
  gateway_trace("side_closed():  recv() encountered error %d on %s side of connection.\n", plat::wsa_get_last_error(),
                side_name(side));
  return true;
}

int read_line(ConnectionSide& side, char* destination) {
  // At least two characters are needed, so a lone line feed does not end a line but becomes the
  // first character of the next: "\nHost: x\r\n" is one line of 10. Testing the length first also
  // keeps the index from going below zero.
  while (side.line_length < 2 ||
         (side.line[side.line_length - 1] != '\n' && side.line_length < GATEWAY_LINE_LIMIT)) {
    // The byte goes straight into the kept line. The length grows only on success, so after "no
    // data" the next call goes on at the same place.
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
  // The extra byte is the closing zero. The kept line is emptied only after this copy.
  std::memcpy(destination, side.line, static_cast<std::size_t>(length) + 1);
  side.line_length = 0;
  gateway_dump(side, destination, length, 0);
  return length;
}
