// An IPv4 address (network byte order) as dotted decimal text.
//
// Free of state: safe from any thread.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <string>

inline std::string dotted_address(std::uint32_t address) {
  in_addr in{};
  in.s_addr = address;
  char text[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &in, text, sizeof text);
  return text;
}
