/*
 * Checks how unitsim's command line becomes a sim_config. Nearly every test hands a list of
 * arguments to parse_command_line and compares fields of the result with defaults or hand-computed
 * values; one calls parse_byte_count directly. Lines that must be refused sit in one table,
 * matched against a piece of the config_error text, so rewording an error can break a test. The
 * tests share no state and can run in any order.
 */
#include "tools/unitsim/unit_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace unitsim {
namespace {

using args = std::vector<std::string>;

// --base-port and --ports come last here yet still fill in the units named before them, so unit
// defaults can't be applied until the whole line is read. Both "--unit X" and "--unit=X" are
// accepted.
TEST(UnitConfig, ReadsUnitsWithDefaultsAndOverrides) {
  const sim_config config = parse_command_line(
      {"--jobs", "/tmp/j", "--unit", "127.0.0.1", "--unit", "127.0.0.2:20000", "--unit", "127.0.0.3::4",
       "--unit=127.0.0.4:30000:1", "--base-port", "15000", "--ports", "3", "--ready-file", "/tmp/r"});
  EXPECT_EQ(config.jobs_dir, "/tmp/j");
  EXPECT_EQ(config.ready_file, "/tmp/r");
  const std::vector<unit_desc> expected = {
      {"127.0.0.1", 15000, 3}, {"127.0.0.2", 20000, 3}, {"127.0.0.3", 15000, 4}, {"127.0.0.4", 30000, 1}};
  EXPECT_EQ(config.units, expected);
  EXPECT_EQ(config.faults, fault_options{});
  EXPECT_EQ(config.units[0].tcp_port(1), 15001);
}

TEST(UnitConfig, DefaultUnitIsBase10000WithTwoPorts) {
  const sim_config config = parse_command_line({"--jobs", "d", "--unit", "10.1.2.3"});
  // ASSERT stops the test here if the count is wrong, before units[0] is read.
  ASSERT_EQ(config.units.size(), 1u);
  EXPECT_EQ(config.units[0], (unit_desc{"10.1.2.3", 10000, 2}));
  EXPECT_EQ(config.units[0].tcp_port(1), 10001);
  EXPECT_EQ(config.units[0].tcp_port(2), 10002);
}

TEST(UnitConfig, ReadsFaults) {
  const sim_config config =
      parse_command_line({"--jobs", "d", "--unit", "127.0.0.1", "--refuse-for", "1500", "--read-rate", "64K",
                          "--reset-after", "1M:3", "--reset-at-end", "2", "--stall-after", "100000", "--stall-ms",
                          "250"});
  // Starts from the defaults, so the comparison also fails if parsing touches a fault that the
  // line doesn't mention.
  fault_options expected;
  expected.refuse_for = std::chrono::milliseconds(1500);
  expected.read_rate = 64 * 1024;
  expected.reset_after = 1 << 20;
  expected.reset_times = 3;
  expected.reset_at_end_times = 2;
  expected.stall_after = 100000;
  expected.stall_for = std::chrono::milliseconds(250);
  EXPECT_EQ(config.faults, expected);
}

TEST(UnitConfig, ReadsRandomFaults) {
  const struct {
    args line;
    unsigned percent;
    std::uint64_t range;
  } cases[] = {{{"--random-resets", "30"}, 30, 1 << 20}, {{"--random-resets", "100:64K"}, 100, 64 * 1024}};
  // The first case gives no range and must keep the default of 1 << 20; the second sets it to 64K,
  // 65536 bytes, and uses the highest percentage accepted.
  for (const auto& c : cases) {
    args line = {"--jobs", "d", "--unit", "127.0.0.1", "--outages", "20000:1500", "--seed", "42"};
    line.insert(line.end(), c.line.begin(), c.line.end());
    const sim_config config = parse_command_line(line);
    EXPECT_EQ(config.faults.random_reset_percent, c.percent);
    EXPECT_EQ(config.faults.random_reset_range, c.range);
    EXPECT_EQ(config.faults.outage_every, std::chrono::milliseconds(20000));
    EXPECT_EQ(config.faults.outage_for, std::chrono::milliseconds(1500));
    EXPECT_EQ(config.faults.seed, 42u);
  }
  // Without fault options the seed stays empty: parsing doesn't pick one itself.
  EXPECT_EQ(parse_command_line({"--jobs", "d", "--unit", "127.0.0.1"}).faults, fault_options{});
}

// A count of 0 bytes is a valid place to reset. Since reset_times 0 means off, leaving out TIMES
// has to give 1, or the option would do nothing.
TEST(UnitConfig, ResetAfterDefaultsToOnce) {
  const sim_config config = parse_command_line({"--jobs", "d", "--unit", "127.0.0.1", "--reset-after", "0"});
  EXPECT_EQ(config.faults.reset_after, 0u);
  EXPECT_EQ(config.faults.reset_times, 1u);
}

// Suffixes are powers of 1024 and k may be in either case: "2k" is 2 * 1024 = 2048.
TEST(UnitConfig, ByteCountSuffixes) {
  const struct {
    const char* text;
    std::uint64_t bytes;
  } cases[] = {{"0", 0}, {"512", 512}, {"2k", 2048}, {"2K", 2048}, {"3M", 3u << 20}, {"1G", 1u << 30}};
  for (const auto& c : cases) EXPECT_EQ(parse_byte_count(c.text, "x"), c.bytes) << c.text;
}

// Help must win over the checks for --jobs and --unit, which reject an otherwise empty line.
TEST(UnitConfig, HelpNeedsNothingElse) {
  EXPECT_TRUE(parse_command_line({"--help"}).help);
  EXPECT_TRUE(parse_command_line({"-h"}).help);
}

TEST(UnitConfig, RejectsNonsense) {
  // Base 65535 fails because the default 2 ports would reach 65537. Base 18446744073709551615 with
  // 1 port would wrap to 0 in 64-bit arithmetic, so a range check on the plain sum would let it
  // through. The overlap case has ports 10001 and 10002 against 10002 and 10003. "-5" after
  // --read-rate is taken as its value, not as another option.
  const struct {
    args line;
    const char* message;  // part of the error text
  } cases[] = {
      {{}, "--jobs"},
      {{"--jobs", "d"}, "--unit"},
      {{"--unit", "127.0.0.1"}, "--jobs"},
      {{"--jobs"}, "needs a value"},
      {{"--jobs", "d", "--unit", "localhost"}, "IPv4"},
      {{"--jobs", "d", "--unit", "127.0.0.1:abc"}, "not a number"},
      {{"--jobs", "d", "--unit", "127.0.0.1:100:0"}, "port count"},
      {{"--jobs", "d", "--unit", "127.0.0.1:65535"}, "65535"},
      {{"--jobs", "d", "--unit", "127.0.0.1:18446744073709551615:1"}, "65535"},
      {{"--jobs", "d", "--unit", "127.0.0.1:1:2:3"}, "ADDR[:BASE[:PORTS]]"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--unit", "127.0.0.1:10001"}, "overlap"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--ports", "0"}, "--ports"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--base-port", "70000"}, "--base-port"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--read-rate", "0"}, "--read-rate"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--read-rate", "-5"}, "not a number"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--reset-after", "10:0"}, "TIMES"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--reset-at-end", "0"}, "--reset-at-end: must be at least 1"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--reset-at-end"}, "needs a value"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--stall-after", "10"}, "--stall-ms"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--stall-ms", "10"}, "--stall-after"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--refuse-for", "1.5"}, "not a number"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--random-resets", "0"}, "PERCENT must be 1..100"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--random-resets", "101"}, "PERCENT must be 1..100"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--random-resets", "50:x"}, "not a number"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--outages", "1000"}, "EVERY_MS:FOR_MS"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--outages", "0:100"}, "above 0"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--outages", "100:0"}, "above 0"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--seed", "-1"}, "not a number"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--bogus"}, "unknown option"},
      {{"--jobs", "d", "--unit", "127.0.0.1", "--quiet=yes"}, "takes no value"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.line) joined += a + " ";
    try {
      parse_command_line(c.line);
      // Reached only when nothing was thrown.
      ADD_FAILURE() << "accepted: " << joined;
    } catch (const config_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << joined << "-> " << error.what();
    }
  }
}

// The first and third units share an address but not a port: base 10000 listens on 10001 and
// 10002, base 10002 on 10003 and 10004. The base number itself doesn't count as used.
TEST(UnitConfig, UnitsOnDifferentAddressesMayShareports) {
  const sim_config config =
      parse_command_line({"--jobs", "d", "--unit", "127.0.0.1", "--unit", "127.0.0.2", "--unit", "127.0.0.1:10002"});
  EXPECT_EQ(config.units.size(), 3u);
}

}  // namespace
}  // namespace unitsim
