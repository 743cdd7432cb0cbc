#include "common/dotted_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "common/list_format.h"

namespace {

TEST(DottedAddress, WritesTheBytesInNetworkOrderAsDecimalsThatTheListReadsBack) {
  const struct {
    std::uint32_t host_order;
    const char* text;
  } rows[] = {
      {0x00000000, "0.0.0.0"},
      {0x0A000001, "10.0.0.1"},
      {0x7F00000A, "127.0.0.10"},
      {0xC0A80114, "192.168.1.20"},
      {0xC0A864C8, "192.168.100.200"},
      {0xFFFFFFFE, "255.255.255.254"},
  };
  for (const auto& r : rows) {
    const std::uint32_t address = htonl(r.host_order);
    EXPECT_EQ(dotted_address(address), r.text) << r.text;
    EXPECT_EQ(parse_address(dotted_address(address)), address) << r.text;
  }
}

}  // namespace
