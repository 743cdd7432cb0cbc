// The printer record: one printer of a unit, as every printer list holds it.
// A plain block, copied whole between lists and into port handles; it holds
// no pointers. Its first four fields are exactly an IPv4 socket address, so
// the record is handed to connect() as it is.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

inline constexpr int PRINTER_NAME_MAX = 40;     // characters of `name`
inline constexpr int DESCRIPTION_SIZE = 256;    // bytes of `description`
inline constexpr int PRINTER_LIST_CAPACITY = 300;

struct printer_record {
  std::uint16_t family;     // always AF_INET (2)
  std::uint16_t port;       // TCP port on the unit, network byte order
  std::uint32_t address;    // IPv4 address of the unit, network byte order
  std::uint8_t zero[8];     // all zero
  char name[PRINTER_NAME_MAX + 1];  // port name, zero-terminated
  char description[DESCRIPTION_SIZE];
  std::int32_t state;       // always 0 in a printer list
  std::uint32_t port_type;  // port type bits reported to the spooler
};

static_assert(offsetof(printer_record, family) == offsetof(sockaddr_in, sin_family));
static_assert(sizeof(printer_record::family) == sizeof(sockaddr_in::sin_family));
static_assert(offsetof(printer_record, port) == offsetof(sockaddr_in, sin_port));
static_assert(sizeof(printer_record::port) == sizeof(sockaddr_in::sin_port));
static_assert(offsetof(printer_record, address) == offsetof(sockaddr_in, sin_addr));
static_assert(sizeof(printer_record::address) == sizeof(sockaddr_in::sin_addr));
static_assert(offsetof(printer_record, zero) == offsetof(sockaddr_in, sin_zero));
static_assert(sizeof(printer_record::zero) == sizeof(sockaddr_in::sin_zero));
static_assert(offsetof(printer_record, name) == sizeof(sockaddr_in));

// The record's leading socket address, for the socket calls.
inline const sockaddr* socket_address(const printer_record& record) {
  return reinterpret_cast<const sockaddr*>(&record);
}
