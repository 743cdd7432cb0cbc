// The gateway's buffered, time-limited reads and writes on one side of a
// connection. A wait for incoming data lasts 0.5 s, or 5 s once when the
// side's `long_wait_once` is set; waits go through the machine's clock.
// Partial lines and unread bytes stay in the side between calls.
//
// Used only by the connection's own thread; no locks.
#pragma once

#include "access_app/gateway_connection.h"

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

// The next line, with its line end, zero-terminated into `destination`
// (GATEWAY_BUFFER_SIZE bytes): its length, at least 2 and at most 511 (a
// longer line comes in pieces of 511); 0 when no complete line is there
// yet (the part read is kept); -1 when the connection is lost.
int read_line(ConnectionSide& side, char* destination);
