/*
 * Checks parsing, formatting and the serial number arithmetic against addresses written out by
 * hand, then takes serial numbers to addresses and back.
 */
#include "tools/unitsim/hardware_address.h"

#include <gtest/gtest.h>

namespace unitsim {
namespace {

// The highest serial number that fits is 2^21 - 1 = 2097151, from FF-FF-FF. The last row mixes the
// plain and reversed prefixes, so it matches neither.
TEST(HardwareAddress, SerialNumberIsTheLastThreeBytesShiftedInEitherBitOrder) {
  const struct {
    const char* address;
    std::optional<std::uint32_t> serial;
  } cases[] = {
      {"02-7E-C1-01-E2-40", 15432},
      {"02-7e-c1-01-e2-47", 15432},  // the low three bits are not the serial's
      {"02:7E:C1:00:00:08", 1},
      {"02-7E-C1-00-00-07", 0},
      {"02-7E-C1-FF-FF-FF", 2097151},
      {"40-7E-83-80-47-02", 15432},  // the same unit, bits of each byte reversed
      {"40-7E-83-00-00-10", 1},
      {"00-11-22-33-44-55", std::nullopt},
      {"02-7E-C2-01-E2-40", std::nullopt},
      {"40-7E-C1-01-E2-40", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto address = parse_hardware_address(c.address);
    ASSERT_TRUE(address) << c.address;
    EXPECT_EQ(serial_in(*address), c.serial) << c.address;
  }
}

TEST(HardwareAddress, ParsesSixHexPairsWithOneSeparator) {
  EXPECT_EQ(parse_hardware_address("02-7E-C1-01-E2-40"), (hardware_address{0x02, 0x7e, 0xc1, 0x01, 0xe2, 0x40}));
  // Several of these have the right length of 17, so they get past the size check: one changes its
  // separator midway, one uses spaces, one ends in a non-hex digit, and the last has a digit where
  // the first separator belongs.
  for (const char* bad : {"", "02-7E-C1-01-E2", "02-7E-C1-01-E2-40-", "02-7E-C1:01-E2-40", "02 7E C1 01 E2 40",
                          "027EC101E240", "02-7E-C1-01-E2-4G", "2-7E-C1-01-E2-400"}) {
    EXPECT_FALSE(parse_hardware_address(bad)) << bad;
  }
}

TEST(HardwareAddress, OurAddressForASerialNumberGivesItBack) {
  // 999999 * 8 is 7999992, well inside the 24 bits available.
  for (const std::uint32_t serial : {1u, 2u, 15432u, 999999u}) {
    const hardware_address address = address_for_serial(serial);
    EXPECT_EQ(serial_in(address), serial);
    EXPECT_EQ(format_hardware_address(address).substr(0, 9), "02-7E-C1-");
  }
  EXPECT_EQ(format_hardware_address(address_for_serial(1)), "02-7E-C1-00-00-08");
  EXPECT_EQ(format_hardware_address(address_for_serial(15432)), "02-7E-C1-01-E2-40");
  EXPECT_EQ(serial_text(15432), "015432");
  EXPECT_EQ(serial_text(1), "000001");
  EXPECT_EQ(serial_text(999999), "999999");
}

}  // namespace
}  // namespace unitsim
