/*
 * Copies the address unswapped into an in_addr, which inet_ntop writes as decimals.
 */
#include "common/dotted_address.h"

#include <arpa/inet.h>

std::string dotted_address(std::uint32_t address) {
  in_addr in{};
  in.s_addr = address;
  char text[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &in, text, sizeof text);
  return text;
}
