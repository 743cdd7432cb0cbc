/*
 * Finds where a field's text ends, then copies it, cut to the target and terminated.
 */
#include "ipx/datagram_text.h"

#include <cstring>

void copy_datagram_text(char* to, std::size_t size, const BYTE* from, std::size_t room) {
  const void* zero = std::memchr(from, 0, room);
  std::size_t length = zero != nullptr ? static_cast<std::size_t>(static_cast<const BYTE*>(zero) - from) : room;
  // A full field of 48 bytes copied into 48 keeps 47, leaving the last byte for the zero.
  if (length >= size) length = size - 1;
  std::memcpy(to, from, length);
  to[length] = '\0';
}
