// The gateway's buffered, time-limited reads and writes on one side of a
// connection. A wait for incoming data lasts 0.5 s, or 5 s once when the
// side's `long_wait_once` is set; waits go through the machine's clock.
// Partial lines and unread bytes stay in the side between calls.
//
// Deadlines: a side may stand still (send nothing that is waited for, take
// nothing that is sent to it) for its `idle_limit`, and the browser side's
// request line and header are due at its `request_deadline`. A wait on a
// side never runs past its deadlines; one that would start after a deadline
// has passed fails instead, and so does a character read from the side once
// its request is overdue, however fast its bytes come: the read or write
// reports the connection lost. A side without deadlines (a cleared record)
// waits as long as it is asked to.
//
// Used only by the connection's own thread; no locks.
#pragma once

#include <chrono>

#include "access_app/gateway_connection.h"
#include "platform/clock.h"

// Appends `length` bytes for sending, flushing whenever the buffer is full.
// 0, or 1 when a flush failed.
int put_buffer(ConnectionSide& side, const char* data, int length);

// Sends everything buffered. The unit side connects to its unit first when
// it is not connected yet, even with nothing buffered. 0, or 1 on failure.
int flush_buffer(ConnectionSide& side);

// Up to `wanted` bytes: the count delivered (0 when nothing came within the
// wait), or -1 when the connection is lost (after its last bytes have been
// delivered) or fails.
int get_buffer(ConnectionSide& side, char* destination, int wanted);

// One byte into `out`: 0, -1 when nothing came within the wait, 1 when the
// connection is lost or fails.
int get_char(ConnectionSide& side, char* out);

// Sets the deadlines of `connection`'s waits, counted from `accepted`, when
// its browser connection was accepted: the request line and header are due
// `request_limit` after it, and each side may stand still for `idle_limit`.
// A limit of zero sets no deadline.
void set_wait_deadlines(GatewayConnection& connection, plat::clock_time accepted,
                        std::chrono::milliseconds request_limit, std::chrono::milliseconds idle_limit);

// Whether the peer of `side` has closed it (or the side has failed), seen
// without waiting; what has arrived on it (up to a buffer's worth a call) is
// read and dropped. For a side whose data is no longer wanted.
bool side_closed(ConnectionSide& side);

// The next line, with its line end, zero-terminated into `destination`
// (GATEWAY_BUFFER_SIZE bytes): its length, at least 2 and at most 511 (a
// longer line comes in pieces of 511); 0 when no complete line is there
// yet (the part read is kept); -1 when the connection is lost.
int read_line(ConnectionSide& side, char* destination);
