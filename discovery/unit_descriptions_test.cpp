/*
 * Checks the table from model words to port counts, then the printer entries that
 * build_unit_printers makes from it. No unit is asked over the network: the tests write the
 * description into the record themselves. Expected entries are compared as one string of name,
 * port and description.
 */
#include "discovery/unit_descriptions.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "discovery/discovery_settings.h"

namespace {

TEST(ModelTable, PortsByModelWords) {
  struct row {
    const char* description;
    port_counts ports;
  };
  // Several rows hold words of two rules and so fix their order: "Halvark 2000 pravin" must not
  // get the four parallel ports of 2000, and "Zentrix 1500" gets its serial port because 1500
  // contains 500.
  const row rows[] = {
      {"Halvark 2000 pravin", {0, 2, 1}},
      {"zentra 500 pravin", {1, 0, 1}},
      {"Zentrix 1500", {1, 0, 1}},
      {"HP MIO Printer", {1, 0, 0}},
      {"Print Server", {1, 0, 0}},
      {"PRAVIN 2000", {0, 4, 1}},
      {"pravel 1500", {0, 4, 1}},
      {"pravin 1000", {0, 2, 1}},
      {"pravin 200", {0, 3, 1}},
      {"pravel 150", {0, 3, 1}},
      {"pravin 104", {0, 1, 1}},
      {"pravin 11", {0, 1, 1}},
      {"pravin", {0, 1, 0}},
  };
  for (const row& r : rows) {
    const port_counts ports = model_ports(r.description);
    EXPECT_EQ(ports.unnamed, r.ports.unnamed) << r.description;
    EXPECT_EQ(ports.parallel, r.ports.parallel) << r.description;
    EXPECT_EQ(ports.serial, r.ports.serial) << r.description;
  }
}

// The port is stored in network byte order, as a search leaves it, and the state stays 0, which
// means not yet expanded.
unit_record unit(const char* name, const char* description, std::uint16_t base_port = 10000) {
  unit_record u{};
  u.family = AF_INET;
  u.port = htons(base_port);
  u.address = ::inet_addr("10.231.1.100");
  std::snprintf(u.name, sizeof u.name, "%s", name);
  std::snprintf(u.description, sizeof u.description, "%s", description);
  return u;
}

std::vector<std::string> entries(const printer_record* printers, int count) {
  std::vector<std::string> list;
  for (int i = 0; i < count; ++i) {
    list.push_back(std::string(printers[i].name) + " " + std::to_string(ntohs(printers[i].port)) + " " +
                   printers[i].description);
  }
  return list;
}

class PrinterExpansionTest : public ::testing::Test {
 protected:
  // The settings are shared by the whole process, so each test sets them anew. "Printer" is the
  // default description that the row with an empty description expects.
  void SetUp() override { disc_set_defaults("SN", "Printer", "HP MIO Printer", 10000, NAMING_ADDRESS); }
  printer_record printers_[PRINTER_LIST_CAPACITY]{};
};

TEST_F(PrinterExpansionTest, EachPortBecomesAPrinter) {
  struct row {
    const char* description;
    std::uint16_t base;
    std::vector<std::string> expected;
  };
  // The first port is base + 1, so base 65535 wraps to 0 in the last row. A unit with one port
  // keeps its plain name; the others are numbered from 1 across port kinds.
  const row rows[] = {
      {"pravin 1000", 10000,
       {"Lab-1 10001 10001:Parallel Port 1", "Lab-2 10002 10002:Parallel Port 2", "Lab-3 10003 10003:Serial Port 1"}},
      {"Print Server", 10000, {"Lab 10001 10001:Print Server"}},
      {"pravin", 10000, {"Lab 10001 10001:pravin"}},
      {"HP MIO Printer", 10000, {"Lab 10001 10001:HP MIO Printer"}},
      {"zentra 500 pravin", 10000, {"Lab-1 10001 10001:zentra 500 pravin", "Lab-2 10002 10002:Serial Port 1"}},
      {"", 10000, {"Lab 10001 10001:Printer"}},
      {"Print Server", 65535, {"Lab 0 0:Print Server"}},
  };
  for (const row& r : rows) {
    unit_record u = unit("Lab", r.description, r.base);
    const int built = build_unit_printers(u, printers_, 0, PRINTER_LIST_CAPACITY);
    EXPECT_EQ(entries(printers_, built), r.expected) << r.description;
    EXPECT_EQ(u.state, UNIT_EXPANDED);
  }
}

TEST_F(PrinterExpansionTest, LongUnitNamesKeepTheirPortsApart) {
  unit_record u = unit(std::string(40, 'n').c_str(), "pravin 1000");
  ASSERT_EQ(build_unit_printers(u, printers_, 0, PRINTER_LIST_CAPACITY), 3);
  // The 40-character name loses two characters to the suffix, so the result is again 40 long and
  // the ports still differ.
  EXPECT_EQ(std::string(printers_[0].name), std::string(38, 'n') + "-1");
  EXPECT_EQ(std::string(printers_[2].name), std::string(38, 'n') + "-3");
}

TEST_F(PrinterExpansionTest, TheListCapacityCutsAUnitsPorts) {
  unit_record u = unit("Big", "pravin 2000");
  // The model has five ports, but from index 297 only 297, 298 and 299 are left in a list of 300.
  // The call returns the three built, and from index 300 it builds none.
  EXPECT_EQ(build_unit_printers(u, printers_, 297, PRINTER_LIST_CAPACITY), 3);
  EXPECT_STREQ(printers_[299].name, "Big-3");
  unit_record none = unit("None", "pravin 2000");
  EXPECT_EQ(build_unit_printers(none, printers_, 300, PRINTER_LIST_CAPACITY), 0);
}

}  // namespace
