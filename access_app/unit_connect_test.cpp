// The SPX connect to a unit chosen by name, against TCP listeners on the
// test's own loopback address (the machine carries SPX over TCP).
#include "access_app/unit_connect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "access_app/testing/listed_units.h"
#include "discovery/sap_servers.h"
#include "platform/drives.h"
#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"
#include "platform/unique_descriptor.h"

namespace {

using gateway_testing::listed_units;

// connect_to_unit for a request that names `name`, on an SPX socket of its
// own (closed once the call is over): the call's result and the unit side
// as the call left it.
struct connect_attempt {
  bool socket_made = false;
  int result = -1;
  ConnectionSide side{};
};

connect_attempt connect_naming(const char* name) {
  connect_attempt attempt;
  const plat::unique_socket s = listed_units::spx_socket();
  attempt.socket_made = s.valid();
  if (!attempt.socket_made) return attempt;
  attempt.side.is_unit_side = 1;
  std::strcpy(attempt.side.unit_name, name);
  attempt.side.socket = s.get();
  attempt.result = connect_to_unit(attempt.side);
  return attempt;
}

TEST(ConnectToUnit, TakesTheFirstUnitWhoseNameAgreesOverTheShorterName) {
  plat::testing::temp_machine machine;
  const listed_units units({"KSV_000123", "KSV_000999", "Lab"});
  ASSERT_TRUE(units.started());

  const struct {
    const char* unit_name;
    int unit;  // -1: none
  } cases[] = {
      {"KSV_000123", 0}, {"ksv", 0}, {"", 0}, {"LAB", 2}, {"KSV_000999XYZ", 1}, {"KSV_0009", 1}, {"Nope", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("unit name \"") + c.unit_name + "\"");
    const connect_attempt attempt = connect_naming(c.unit_name);
    ASSERT_TRUE(attempt.socket_made);
    EXPECT_EQ(attempt.result, c.unit < 0 ? 1 : 0);
    EXPECT_EQ(attempt.side.connected, c.unit < 0 ? 0 : 1);
    EXPECT_EQ(units.connected_unit(), c.unit);
    if (c.unit >= 0) {
      const std::string bytes = plat::testing::read_whole_file(plat::host_path(unit_address_file()));
      ASSERT_EQ(bytes.size(), 14u);
      EXPECT_EQ(std::memcmp(bytes.data(), &sap_servers[c.unit].address, 14), 0);
    }
  }
  EXPECT_EQ(unit_address_file(), "C:\\Windows\\address");
}

// A name that is a whole listed name reaches that unit, whatever other
// names begin with it or it begins with, and wherever they stand in the
// list; the unit side then carries the unit's name as the list holds it.
TEST(ConnectToUnit, AWholeNameGoesBeforeTheShorterNameRule) {
  plat::testing::temp_machine machine;
  const std::vector<std::string> names = {"Lab", "Lab2", "KSV_000123", "ksv", "Printer-2", "Printer"};
  const listed_units units(names);
  ASSERT_TRUE(units.started());

  const struct {
    const char* unit_name;
    int unit;  // -1: none
  } cases[] = {
      {"Lab2", 1}, {"lab2", 1}, {"Lab", 0}, {"LAB", 0}, {"KSV", 3}, {"Ksv", 3}, {"KSV_000123", 2},
      {"Printer", 5}, {"printer-2", 4},
      // No whole name: the shorter-name rule, in the list's order.
      {"Lab23", 0}, {"La", 0}, {"KSV_0", 2}, {"Print", 4}, {"Nope", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("unit name \"") + c.unit_name + "\"");
    const connect_attempt attempt = connect_naming(c.unit_name);
    ASSERT_TRUE(attempt.socket_made);
    EXPECT_EQ(attempt.result, c.unit < 0 ? 1 : 0);
    EXPECT_EQ(units.connected_unit(), c.unit);
    EXPECT_EQ(attempt.side.unit_name, c.unit < 0 ? std::string(c.unit_name) : names[static_cast<std::size_t>(c.unit)]);
  }
}

}  // namespace
