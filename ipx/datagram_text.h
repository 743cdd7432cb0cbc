// Text fields of received IPX datagrams: a field of fixed room that ends at
// its first zero or at its room's end.
//
// Free of state: safe from any thread.
#pragma once

#include <cstddef>

#include "platform/win_types.h"

// Copies the text at `from`, which ends at its first zero or after `room`
// bytes, into `to` (room for `size` bytes, at least 1), cut to fit and
// terminated. Reads no byte of `from` past `room`.
void copy_datagram_text(char* to, std::size_t size, const BYTE* from, std::size_t room);
