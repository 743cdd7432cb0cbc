/*
 * Tests the path from units file text to a finished configuration. The UnitsFile tests call the
 * parser directly and compare whole results or error texts. The UnitIdentities tests run
 * complete_identities on units with parts of their identity missing. The SearchCommandLine tests
 * go through parse_command_line, with units files written to a scratch directory, and so also
 * cover the checks that need the options and the file together. The tables of bad input name a
 * part of the expected message, so that a line refused for another reason fails the test.
 */
#include "tools/unitsim/units_file.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/temp_machine.h"
#include "tools/unitsim/unit_config.h"

namespace unitsim {
namespace {

// Host order, to match rip_route. A bad address in the test data throws std::invalid_argument,
// which the handlers for config_error below would not take for a refused line.
std::uint32_t ip(const char* text) {
  in_addr a{};
  if (::inet_pton(AF_INET, text, &a) != 1) throw std::invalid_argument(text);
  return ntohl(a.s_addr);
}

// The name "units" is what the tests expect in front of the line number in errors. The defaults
// are the built-in ones: base port 10000, 2 ports, IP only.
units_file parse(std::string_view text) { return parse_units_file(text, "units", unit_desc{}); }

// A unit with nothing but its address given, as the parser returns it for such a line; the tests
// then set what else the line says.
unit_desc unit_at(const char* address) {
  unit_desc unit;
  unit.address = address;
  return unit;
}

// Expected units are built field by field and compared as a whole, so a key that changed a field
// it should leave alone would show up as well.
TEST(UnitsFile, ReadsGoodLines) {
  unit_desc lab_a = unit_at("10.231.1.100");
  lab_a.mac = {0x02, 0x7e, 0xc1, 0x00, 0x00, 0x08};
  lab_a.ports = 3;
  lab_a.name = "Lab-A";
  lab_a.description = "pravin 1000";
  lab_a.faults.twice = true;
  lab_a.faults.error_status = true;

  unit_desc card = unit_at("10.0.0.2");
  // A single blank is not empty, so it is accepted as a description.
  card.description = " ";

  unit_desc foreign = unit_at("10.0.0.3");
  foreign.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  // The leading zero must survive, which it does because the serial is kept as text.
  foreign.serial = "015432";
  foreign.base_port = 9100;
  foreign.ports = 1;

  unit_desc all_faults = unit_at("10.0.0.4");
  // The values follow the order in which search_faults declares its members, with the community
  // fourth. A member added in between shifts them.
  all_faults.faults = {true, true, true, "xyz123", true, true, true, true, true, true, true, true, true};

  unit_desc quoted = unit_at("10.0.0.5");
  // As the parser should return it: the quotes and the backslash are there once, without the
  // escapes they need in the file.
  quoted.name = "say \"hi\" \\ there";
  quoted.description = "a#b";

  unit_desc reversed = unit_at("10.0.0.6");
  reversed.mac = {0x40, 0x7e, 0x83, 0x80, 0x47, 0x02};

  unit_desc both = unit_at("10.0.0.7");
  both.protocols = {true, true};
  both.tlm_socket = 0x5001;
  // Given in decimal on the line (0x5002), while the TLM socket is given in hex, so both notations
  // are covered.
  both.http_socket = 20482;
  both.http_port = 8080;

  unit_desc ipx_only = unit_at("10.0.0.8");
  ipx_only.protocols = {false, true};
  // 63 is the highest value a layout byte may have; the table of bad lines has 64.
  ipx_only.description_layout = {2, 63};

  // Besides plain lines the table holds empty text, a trailing comment with a CRLF ending, leading
  // and doubled blanks, keys in another order, an empty faults= and a bare "router", which gives
  // the default router with no routes.
  const struct {
    const char* text;
    units_file expected;
  } cases[] = {
      {"", {}},
      {"# only a comment\n\n   \t\n", {}},
      {"unit address=10.231.1.100 mac=02-7E-C1-00-00-08 base=10000 ports=3 name=Lab-A "
       "description=\"pravin 1000\" faults=twice,error-status",
       {{lab_a}, std::nullopt, std::nullopt}},
      {"unit address=10.0.0.2 description=\" \"  # an interface card\r\n", {{card}, std::nullopt, std::nullopt}},
      {"  unit  serial=015432 address=10.0.0.3 base=9100 mac=00:11:22:33:44:55 ports=1", {{foreign}, std::nullopt, std::nullopt}},
      {"unit address=10.0.0.4 faults=silent,twice,error-status,community=xyz123,long-form,truncated,no-port,port-zero,"
       "http-socket-0,spx-accept-delay,truncated-description,no-spx,no-net-address",
       {{all_faults}, std::nullopt, std::nullopt}},
      {"unit address=10.0.0.5 name=\"say \\\"hi\\\" \\\\ there\" description=a#b", {{quoted}, std::nullopt, std::nullopt}},
      {"unit address=10.0.0.6 mac=40-7E-83-80-47-02 faults=", {{reversed}, std::nullopt, std::nullopt}},
      {"router version=1 routes=10.231.2.0/1,10.231.3.0/2",
       {{}, router_desc{1, "", {{ip("10.231.2.0"), 0, 1}, {ip("10.231.3.0"), 0, 2}}}, std::nullopt}},
      {"router version=2 routes=10.231.2.0/255.255.255.0/1,10.231.3.0/16 address=127.0.0.9",
       {{}, router_desc{2, "127.0.0.9", {{ip("10.231.2.0"), ip("255.255.255.0"), 1}, {ip("10.231.3.0"), 0, 16}}},
        std::nullopt}},
      {"router", {{}, router_desc{}, std::nullopt}},
      {"unit address=10.0.0.7 protocols=ip,ipx tlm-socket=0x5001 http-socket=20482 http-port=8080",
       {{both}, std::nullopt, std::nullopt}},
      {"unit address=10.0.0.8 protocols=ipx description-layout=2,63", {{ipx_only}, std::nullopt, std::nullopt}},
      {"server name=FS1 address=10.0.0.9", {{}, std::nullopt, netware_server_desc{"FS1", "10.0.0.9", false}}},
      {"server address=10.0.0.9 name=\"File Server\" faults=silent",
       {{}, std::nullopt, netware_server_desc{"File Server", "10.0.0.9", true}}},
      {"unit address=10.0.0.2 description=\" \"\nrouter version=2\n\nunit address=10.0.0.4 "
       "faults=silent,twice,error-status,community=xyz123,long-form,truncated,no-port,port-zero,http-socket-0,"
       "spx-accept-delay,truncated-description,no-spx,no-net-address\n",
       {{card, all_faults}, router_desc{2, "", {}}, std::nullopt}},
  };
  for (const auto& c : cases) {
    // Relies on the defaulted operator== of units_file and of the structs in it, which compare
    // each member.
    EXPECT_EQ(parse(c.text), c.expected) << c.text;
  }
}

// The first unit gives neither value and takes both from the defaults. The second gives its ports,
// and its own value wins over the default of 3.
TEST(UnitsFile, BaseAndPortsDefaultToTheCommandLine) {
  unit_desc defaults;
  defaults.base_port = 15000;
  defaults.ports = 3;
  const units_file file = parse_units_file("unit address=10.0.0.1\nunit address=10.0.0.2 ports=4", "f", defaults);
  ASSERT_EQ(file.units.size(), 2u);
  EXPECT_EQ(file.units[0].base_port, 15000);
  EXPECT_EQ(file.units[0].ports, 3u);
  EXPECT_EQ(file.units[1].ports, 4u);
}

TEST(UnitsFile, RefusesBadLinesNamingTheLine) {
  const struct {
    const char* text;
    const char* message;  // part of the error, after "units:LINE: "
    int line;
  } cases[] = {
      {"printer address=10.0.0.1", "expected 'unit', 'router' or 'server'", 1},
      {"\n\nunit", "without address", 3},
      {"unit address=10.0.0.256", "IPv4", 1},
      {"unit address=10.0.0.1 colour=red", "unknown key 'colour'", 1},
      {"unit address=10.0.0.1 name", "KEY=VALUE", 1},
      {"unit address=10.0.0.1 =x", "KEY=VALUE", 1},
      {"unit address=10.0.0.1 name=a name=b", "given twice", 1},
      {"unit address=10.0.0.1 name=", "name is empty", 1},
      {"unit address=10.0.0.1 description=\"\"", "description is empty", 1},
      {"unit address=10.0.0.1 description=\"open", "quote", 1},
      {"unit address=10.0.0.1 mac=02-7E-C1-00-00", "mac", 1},
      {"unit address=10.0.0.1 mac=00-00-00-00-00-00", "all zeros", 1},
      {"unit address=10.0.0.1 serial=15432", "six digits", 1},
      {"unit address=10.0.0.1 serial=01543x", "six digits", 1},
      {"unit address=10.0.0.1 ports=0", "ports must be", 1},
      {"unit address=10.0.0.1 ports=257", "ports must be", 1},
      {"unit address=10.0.0.1 base=65535", "65535", 1},
      {"unit address=10.0.0.1 base=18446744073709551615 ports=1", "65535", 1},
      {"unit address=10.0.0.1 base=x", "not a number", 1},
      {"unit address=10.0.0.1 faults=twice,loud", "unknown fault 'loud'", 1},
      {"unit address=10.0.0.1 faults=community=", "community is empty", 1},
      {"router\nrouter", "second router", 2},
      {"router version=3", "1 or 2", 1},
      {"router version=1 routes=10.0.0.0/255.0.0.0/1", "no mask", 1},
      {"router version=2 routes=10.0.0.0/255.0.255.0/1", "contiguous", 1},
      {"router routes=10.0.0.0/0", "metric", 1},
      {"router routes=10.0.0.0/17", "metric", 1},
      {"router routes=10.0.0.0", "NETWORK/METRIC", 1},
      {"router routes=10.0.0.0/1,", "NETWORK/METRIC", 1},
      {"router routes=ten/1", "IPv4", 1},
      {"router address=10.0.0", "IPv4", 1},
      {"router name=r", "unknown key", 1},
      {"unit address=10.0.0.1 protocols=", "expected ip, ipx", 1},
      {"unit address=10.0.0.1 protocols=spx", "expected ip, ipx", 1},
      {"unit address=10.0.0.1 protocols=ip,ip", "expected ip, ipx", 1},
      {"unit address=10.0.0.1 protocols=ipx,", "expected ip, ipx", 1},
      {"unit address=10.0.0.1 tlm-socket=0", "tlm-socket: must be 1..65535", 1},
      {"unit address=10.0.0.1 http-socket=0x10000", "http-socket: must be 1..65535", 1},
      {"unit address=10.0.0.1 http-socket=0x", "not a number", 1},
      {"unit address=10.0.0.1 http-port=web", "not a number", 1},
      {"unit address=10.0.0.1 description-layout=1", "expected A,B", 1},
      {"unit address=10.0.0.1 description-layout=1,2,3", "expected A,B", 1},
      {"unit address=10.0.0.1 description-layout=0,64", "0..63", 1},
      {"unit address=10.0.0.1 description-layout=-1,0", "not a number", 1},
      {"server name=FS1", "needs name= and address=", 1},
      {"server address=10.0.0.1", "needs name= and address=", 1},
      {"server name=FS1 address=10.0.0.1.1", "IPv4", 1},
      {"server name=FS1 address=10.0.0.1 faults=slow", "unknown server fault 'slow'", 1},
      {"server name=FS1 address=10.0.0.1 port=1", "unknown key", 1},
      {"server name=FS1 address=10.0.0.1\nserver name=FS2 address=10.0.0.2", "second server", 2},
  };
  for (const auto& c : cases) {
    try {
      parse(c.text);
      // Reached only if the line was accepted. It records a failure and goes on, so one run shows
      // the result of each entry.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const config_error& error) {
      const std::string message = error.what();
      const std::string where = "units:" + std::to_string(c.line) + ": ";
      // rfind with position 0 can match only at the start, so this checks that the message begins
      // with the file's name and the line number.
      EXPECT_EQ(message.rfind(where, 0), 0u) << c.text << " -> " << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << c.text << " -> " << message;
    }
  }
}

TEST(UnitsFile, LongTextsAreRefused) {
  // Each limit is tried at its exact length, which must come back uncut, and one character beyond
  // it.
  const std::string longest_server(max_server_name_length, 's');
  EXPECT_EQ(parse("server address=10.0.0.1 name=" + longest_server).server->name, longest_server);
  EXPECT_THROW(parse("server address=10.0.0.1 name=" + longest_server + "s"), config_error);
  const std::string longest(max_text_length, 'n');
  EXPECT_EQ(parse("unit address=10.0.0.1 name=" + longest).units.at(0).name, longest);
  EXPECT_THROW(parse("unit address=10.0.0.1 name=" + longest + "n"), config_error);
  EXPECT_THROW(parse("unit address=10.0.0.1 description=" + longest + "n"), config_error);
}

// Five units cover the cases: nothing given, a mac that holds a serial, nothing given again, a
// foreign mac with a serial, and a foreign mac without one. Serials 2 and 3 are taken by the
// second and fourth unit, so the two generated ones are 1 and 4.
TEST(UnitIdentities, GeneratedOnesTakeTheSerialNumbersLeftFree) {
  std::vector<unit_desc> units = {unit_at("10.0.0.1"), unit_at("10.0.0.2"), unit_at("10.0.0.3"),
                                  unit_at("10.0.0.4"), unit_at("10.0.0.5")};
  // In the addresses used here the last three bytes are the serial times 8: serial 2 gives
  // 00-00-10, serial 4 gives 00-00-20.
  units[1].mac = address_for_serial(2);  // takes serial 2
  units[1].name = "Given";
  units[3].mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  units[3].serial = "000003";  // takes 3, told although the mac is foreign
  units[4].mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x56};
  units[4].description = " ";
  complete_identities(units);

  // A generated name uses the serial without its leading zeros. The last unit has no serial to
  // use: it stays empty, and the name is made from the mac. What was given, "Given" and the single
  // blank, is left as it was.
  const struct {
    const char* mac;
    const char* serial;
    const char* name;
    const char* description;
  } expected[] = {
      {"02-7E-C1-00-00-08", "000001", "Unit-1", "Print Server"},
      {"02-7E-C1-00-00-10", "000002", "Given", "Print Server"},
      {"02-7E-C1-00-00-20", "000004", "Unit-4", "Print Server"},
      {"00-11-22-33-44-55", "000003", "Unit-3", "Print Server"},
      {"00-11-22-33-44-56", "", "Unit-00-11-22-33-44-56", " "},
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(format_hardware_address(units[i].mac), expected[i].mac) << i;
    EXPECT_EQ(units[i].serial, expected[i].serial) << i;
    EXPECT_EQ(units[i].name, expected[i].name) << i;
    EXPECT_EQ(units[i].description, expected[i].description) << i;
  }
}

// A serial has six digits, so a mac that stands for a larger number can't supply one. A serial
// that is given settles it, and the same unit then passes.
TEST(UnitIdentities, SerialNumbersBeyondSixDigitsNeedOneGiven) {
  std::vector<unit_desc> units = {unit_at("10.0.0.1")};
  // The last three bytes are 16777215; divided by 8 that is 2097151, which has seven digits.
  units[0].mac = {0x02, 0x7e, 0xc1, 0xff, 0xff, 0xff};
  EXPECT_THROW(complete_identities(units), config_error);
  units[0].serial = "123456";
  complete_identities(units);
  EXPECT_EQ(units[0].serial, "123456");
}

// Gives each test a scratch directory for the units files that it names on the command line.
class SearchCommandLine : public ::testing::Test {
 protected:
  // A second call with the same name overwrites the first file. A test that needs two files at
  // once must name them apart, as RefusesIpxNonsense does: its table writes both before the first
  // command line is parsed.
  std::string write(const std::string& text, const std::string& name = "units") {
    const std::string path = machine_.scratch() + "/" + name;
    // The stream is a temporary, destroyed at the end of this statement, so the text is on disk
    // before the path is returned and read.
    std::ofstream(path) << text;
    return path;
  }
  plat::testing::temp_machine machine_;
};

// No --snmp is given, so it is the units file that turns the search on. The file's unit and the
// one from --unit end up in one list, the file's first, and identities are completed over both.
TEST_F(SearchCommandLine, UnitsFileTurnsTheSearchOnAndAddsToTheUnits) {
  // 01-E2-40 is 123456, and divided by 8 that is 15432: hence the serial 015432 and the name
  // Unit-15432 below.
  const std::string path = write("unit address=10.0.0.1 mac=02-7E-C1-01-E2-40\nrouter version=2\n");
  const sim_config config =
      parse_command_line({"--jobs", "d", "--units-file", path, "--unit", "10.0.0.2:20000:1", "--community", "xyz123",
                          "--answer-spread", "250", "--snmp-port", "1161", "--wake-port", "1009", "--rip-port", "1520"});
  EXPECT_TRUE(config.search.enabled);
  EXPECT_EQ(config.search.community, "xyz123");
  EXPECT_EQ(config.search.answer_spread, std::chrono::milliseconds(250));
  EXPECT_EQ(config.search.snmp_port, 1161);
  EXPECT_EQ(config.search.wake_port, 1009);
  EXPECT_EQ(config.search.rip_port, 1520);
  ASSERT_TRUE(config.search.router);
  EXPECT_EQ(config.search.router->version, 2u);
  ASSERT_EQ(config.units.size(), 2u);
  EXPECT_EQ(config.units[0].serial, "015432");
  EXPECT_EQ(config.units[0].name, "Unit-15432");
  EXPECT_EQ(config.units[1].address, "10.0.0.2");
  EXPECT_EQ(config.units[1].base_port, 20000);
  // This unit has no mac of its own. Serial 1 is free, because the file's unit holds 15432, so it
  // gets the mac that ends in 08.
  EXPECT_EQ(format_hardware_address(config.units[1].mac), "02-7E-C1-00-00-08");
  EXPECT_EQ(config.units[1].name, "Unit-1");
  EXPECT_EQ(config.units[1].description, "Print Server");
}

// The same two units with and without --snmp. Without it the search stays off and the mac stays
// all zeros, so no identity is made up; with it the units are numbered in the order given.
TEST_F(SearchCommandLine, SnmpGivesUnitsTheirIdentityAndDefaultsStay) {
  sim_config config = parse_command_line({"--jobs", "d", "--unit", "10.0.0.1", "--unit", "10.0.0.2"});
  EXPECT_FALSE(config.search.enabled);
  EXPECT_EQ(config.units[0].mac, hardware_address{});
  // Compares the whole struct with a default one; the lines after it pin the default values
  // themselves, which this comparison would not notice changing. 161 and 520 are the standard
  // ports of SNMP and RIP.
  EXPECT_EQ(config.search, search_options{});
  EXPECT_EQ(config.search.snmp_port, 161);
  EXPECT_EQ(config.search.wake_port, 9);
  EXPECT_EQ(config.search.rip_port, 520);
  EXPECT_EQ(config.search.community, "public");

  config = parse_command_line({"--jobs", "d", "--unit", "10.0.0.1", "--unit", "10.0.0.2", "--snmp"});
  EXPECT_TRUE(config.search.enabled);
  EXPECT_EQ(config.units[0].name, "Unit-1");
  EXPECT_EQ(config.units[1].name, "Unit-2");
  EXPECT_EQ(config.units[1].serial, "000002");
}

TEST_F(SearchCommandLine, RefusesNonsense) {
  // Accepted by itself, as the end of this test shows, so the entry that names it twice is refused
  // for the repetition.
  const std::string router_only = write("router\n");
  // The command lines hold a --unit or a units file besides the option at fault. The messages for
  // ports name the option, so the user can tell which value was refused.
  const struct {
    std::vector<std::string> line;
    const char* message;
  } cases[] = {
      {{"--jobs", "d", "--units-file", "/nonexistent/units"}, "cannot read"},
      {{"--jobs", "d", "--units-file", router_only, "--units-file", router_only}, "only one"},
      {{"--jobs", "d", "--unit", "10.0.0.1", "--snmp=yes"}, "takes no value"},
      {{"--jobs", "d", "--unit", "10.0.0.1", "--community", ""}, "--community"},
      {{"--jobs", "d", "--unit", "10.0.0.1", "--snmp-port", "0"}, "--snmp-port"},
      {{"--jobs", "d", "--unit", "10.0.0.1", "--wake-port", "65536"}, "--wake-port"},
      {{"--jobs", "d", "--unit", "10.0.0.1", "--rip-port", "x"}, "not a number"},
      {{"--jobs", "d", "--unit", "10.0.0.1", "--answer-spread", "-1"}, "not a number"},
      // One address is one unit to a search, whatever its ports.
      {{"--jobs", "d", "--unit", "10.0.0.1", "--unit", "10.0.0.1:20000", "--snmp"}, "answer the search as one"},
  };
  for (const auto& c : cases) {
    try {
      parse_command_line(c.line);
      ADD_FAILURE() << "accepted: " << ::testing::PrintToString(c.line);
    } catch (const config_error& error) {
      // The text is looked for anywhere in the message, as what comes before it differs from one
      // option to the next.
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << ::testing::PrintToString(c.line) << " -> " << error.what();
    }
  }
  // A file with a router and no unit is enough by itself; an empty one not.
  EXPECT_TRUE(parse_command_line({"--jobs", "d", "--units-file", router_only}).units.empty());
  // The parser itself takes a file with only a comment; it is the command line that refuses to run
  // with no unit and no router.
  EXPECT_THROW(parse_command_line({"--jobs", "d", "--units-file", write("# nothing\n")}), config_error);
}

// Parses three command lines: one without IPX options, for the defaults; one that sets them and
// the unit's sockets; and one where a units file meets defaults from the command line.
TEST_F(SearchCommandLine, IpxOptionsAndTheirDefaults) {
  sim_config config = parse_command_line({"--jobs", "d", "--unit", "10.0.0.1"});
  EXPECT_EQ(config.ipx, ipx_options{});
  // The default values are spelled out as well, since comparing with ipx_options{} would still
  // pass if a default changed.
  EXPECT_EQ(config.ipx.network, (ipx::network_number{0, 0, 0, 1}));
  EXPECT_EQ(config.ipx.query_port, 0x8449);
  EXPECT_EQ(config.ipx.sap_port, 0x0452);
  EXPECT_EQ(config.ipx.ncp_port, 0x0451);
  EXPECT_EQ(config.units[0].protocols, (protocol_set{true, false}));
  EXPECT_EQ(config.units[0].http_port, 0);

  // Decimal and hex are mixed on purpose in what follows: 20482 is 0x5002 and 0x4d4 is 1236. The
  // network number is hex without a prefix, in either case, and 0000abCD becomes the bytes 0, 0,
  // AB, CD.
  config = parse_command_line({"--jobs", "d", "--unit", "10.0.0.1", "--protocols", "ip,ipx", "--tlm-socket",
                               "0x5001", "--http-socket", "20482", "--http-port", "8080", "--ipx-network", "0000abCD",
                               "--ipx-query-port", "1234", "--sap-port", "1235", "--ncp-port", "0x4d4",
                               "--netware-server", "File Server@10.0.0.9", "--ipx-broadcast", "127.1.2.3"});
  const unit_desc& unit = config.units.at(0);
  EXPECT_EQ(unit.protocols, (protocol_set{true, true}));
  EXPECT_EQ(unit.tlm_socket, 0x5001);
  EXPECT_EQ(unit.http_socket, 0x5002);
  EXPECT_EQ(unit.http_port, 8080);
  EXPECT_EQ(unit.name, "Unit-1") << "IPX units get their identity without --snmp";
  EXPECT_EQ(config.ipx.network, (ipx::network_number{0, 0, 0xAB, 0xCD}));
  EXPECT_EQ(config.ipx.query_port, 1234);
  EXPECT_EQ(config.ipx.sap_port, 1235);
  EXPECT_EQ(config.ipx.ncp_port, 1236);
  // The name ends at the @ and may contain a blank.
  EXPECT_EQ(config.ipx.server, (netware_server_desc{"File Server", "10.0.0.9", false}));
  EXPECT_EQ(config.ipx.broadcast, "127.1.2.3");

  // The units file's units take the command line's defaults; its server
  // is the server.
  config = parse_command_line({"--jobs", "d", "--protocols", "ipx", "--units-file",
                               write("unit address=10.0.0.1\nunit address=10.0.0.2 protocols=ip tlm-socket=7\n"
                                     "server name=FS1 address=10.0.0.1 faults=silent\n")});
  // The first unit says nothing about protocols and takes ipx from the command line; the second
  // one's own protocols=ip wins.
  EXPECT_EQ(config.units.at(0).protocols, (protocol_set{false, true}));
  EXPECT_EQ(config.units.at(1).protocols, (protocol_set{true, false}));
  EXPECT_EQ(config.ipx.server, (netware_server_desc{"FS1", "10.0.0.1", true}));
}

TEST_F(SearchCommandLine, RefusesIpxNonsense) {
  // Sockets and ports share one number space on a unit's address, which several entries test. Base
  // 16380 with 8 ports covers 16381 to 16388 and so the default sockets 0x4001 (16385) and 0x4002
  // (16386). Web port 10001 is the first printer port of base 10000. TLM socket 0x4002 is the
  // default HTTP socket. The lengths are one past their limits: 48 letters for a server, 20 for an
  // IPX unit.
  const struct {
    std::vector<std::string> line;
    const char* message;
  } cases[] = {
      {{"--ipx-network", "0000001"}, "8 hex digits"},
      {{"--ipx-network", "0000000G"}, "8 hex digits"},
      {{"--protocols", "ipx,spx"}, "expected ip, ipx"},
      {{"--ipx-broadcast", "127.1.2"}, "--ipx-broadcast: not an IPv4 address"},
      {{"--ipx-broadcast", "0.0.0.0"}, "--ipx-broadcast: not an IPv4 address"},
      {{"--netware-server", "FS1"}, "NAME@ADDR"},
      {{"--netware-server", "@10.0.0.9"}, "NAME@ADDR"},
      {{"--netware-server", "FS1@10.0.0"}, "IPv4"},
      {{"--netware-server", std::string(48, 'S') + "@10.0.0.9"}, "at most 47"},
      {{"--netware-server", "A@10.0.0.9", "--netware-server", "B@10.0.0.9"}, "only one"},
      {{"--netware-server", "A@10.0.0.9", "--units-file", write("server name=B address=10.0.0.9\n", "with-server")},
       "has a server too"},
      {{"--units-file", write("unit address=10.0.0.2 protocols=ipx name=ABCDEFGHIJKLMNOPQRST\n", "long-name")}, "at most 19"},
      {{"--protocols", "ipx", "--tlm-socket", "0x4002"}, "http-socket is also its tlm-socket"},
      {{"--protocols", "ip,ipx", "--base-port", "16380", "--ports", "8"}, "is also its printer port"},
      {{"--http-port", "10001"}, "http-port is also its printer port"},
      {{"--protocols", "ipx", "--unit", "10.0.0.1:20000"}, "answer the search as one"},
  };
  for (const auto& c : cases) {
    // This much is accepted by itself, so a refusal comes from the options that the entry adds.
    std::vector<std::string> line = {"--jobs", "d", "--unit", "10.0.0.1"};
    line.insert(line.end(), c.line.begin(), c.line.end());
    try {
      parse_command_line(line);
      ADD_FAILURE() << "accepted: " << ::testing::PrintToString(line);
    } catch (const config_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << ::testing::PrintToString(line) << " -> " << error.what();
    }
  }
  // The web port may be the HTTP socket: one server gives both.
  EXPECT_NO_THROW(parse_command_line({"--jobs", "d", "--unit", "10.0.0.1", "--protocols", "ip,ipx", "--http-port",
                                      "0x4002"}));
}

}  // namespace
}  // namespace unitsim
