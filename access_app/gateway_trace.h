// The gateway's diagnostic hooks. Both discard what they are given unless
// tracing is switched on; then each text (and each dumped block, shown as
// printable text with other bytes as \xNN) goes to the machine's trace
// route as a line of the source "gateway".
//
// Thread-safe: any connection thread may call them at once.
#pragma once

#include "access_app/gateway_connection.h"

// A formatted trace text; at most 1023 characters of it are kept.
void gateway_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A block sent (direction 1) or received (direction 0) on `side`.
void gateway_dump(const ConnectionSide& side, const char* bytes, int count, int direction);

// Switches the hooks from discarding to the trace route, or back.
void set_gateway_tracing(bool on);
