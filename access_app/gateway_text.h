// Small text tests of the gateway's machines.
//
// Free of state: safe from any thread.
#pragma once

#include <strings.h>

#include <cstring>

// Whether `text` starts with `prefix`, in any letter case.
inline bool starts_without_case(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}
