// Conversion between the machine's ANSI code page (a setting, UTF-8 by
// default, any name iconv knows) and UTF-16, shaped after the conversions the
// product calls: a source length of -1 takes the text up to and including its
// terminating zero; a destination capacity of 0 asks for the size needed.
//
// Thread-safe.
#pragma once

#include <bitset>
#include <string>

#include "platform/export.h"

namespace plat {

// The iconv name of the machine's ANSI code page.
PLAT_API std::string ansi_code_page();

// The lead bytes of the machine's ANSI code page: the bytes that begin its
// double-byte characters. None for UTF-8, where no ASCII byte ever stands
// inside a character, nor for single-byte code pages.
PLAT_API std::bitset<256> ansi_lead_bytes();

// Returns the UTF-16 code units written (or needed); 0 on failure, with the
// last error ERROR_NO_UNICODE_TRANSLATION, ERROR_INSUFFICIENT_BUFFER or
// ERROR_INVALID_PARAMETER (no source, a source length of 0 or below -1, a
// capacity below 0, a capacity without a destination).
PLAT_API int ansi_to_wide(const char* src, int src_len, char16_t* dst, int dst_cap);

// Returns the bytes written (or needed); 0 on failure, as above.
PLAT_API int wide_to_ansi(const char16_t* src, int src_len, char* dst, int dst_cap);

}  // namespace plat
