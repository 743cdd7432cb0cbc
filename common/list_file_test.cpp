#include "common/list_file.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/temp_machine.h"

namespace {

std::vector<std::string> traced;
void keep_trace(int /*level*/, const char* text) { traced.emplace_back(text); }

class ListFileTest : public ::testing::Test {
 protected:
  void SetUp() override { traced.clear(); }

  void write_file(const std::string& content) {
    std::ofstream(folder() + "/qlxconf.ini", std::ios::binary) << content;
  }
  std::string folder() const { return machine_.scratch(); }

  int read(list_reader form, int start = 0) {
    return add_printers_from_file(form, folder().c_str(), list_.data(), start, PRINTER_LIST_CAPACITY, keep_trace);
  }

  plat::testing::temp_machine machine_;
  std::vector<printer_record> list_ = std::vector<printer_record>(PRINTER_LIST_CAPACITY);
};

std::string dotted(std::uint32_t address) {
  in_addr a{};
  a.s_addr = address;
  return inet_ntoa(a);
}

TEST_F(ListFileTest, ExampleLineGivesTheSameRecordInBothFormsButTheDescription) {
  write_file("1.0\r\nLab-1 $192.168.1.20 $10001 $Parallel Port 1 $S## \r\n");
  struct row {
    list_reader form;
    const char* description;
  };
  for (const row& r : {row{list_reader::monitor, "Parallel Port 1 "}, row{list_reader::configuration, "10001:Parallel Port 1 "}}) {
    list_.assign(PRINTER_LIST_CAPACITY, printer_record{});
    ASSERT_EQ(read(r.form), 1);
    const printer_record& p = list_[0];
    EXPECT_EQ(p.family, AF_INET);
    EXPECT_STREQ(p.name, "Lab-1");
    EXPECT_EQ(dotted(p.address), "192.168.1.20");
    EXPECT_EQ(ntohs(p.port), 10001);
    EXPECT_STREQ(p.description, r.description);
    EXPECT_EQ(p.state, 0);
    EXPECT_EQ(p.port_type, 0u);
  }
}

TEST_F(ListFileTest, VersionLine) {
  struct row {
    const char* content;
    int monitor_count;
  };
  const row rows[] = {
      {"1.05\nA $1.2.3.4 $1 $d $S##\n", 1},
      {"1.0\nA $1.2.3.4 $1 $d $S##\n", 1},
      {"1.1\nA $1.2.3.4 $1 $d $S##\n", 0},
      {"", 0},
      {"\n", 0},
      {"A $1.2.3.4 $1 $d $S##\n", 0},
  };
  for (const row& r : rows) {
    write_file(r.content);
    traced.clear();
    EXPECT_EQ(read(list_reader::monitor), r.monitor_count) << r.content;
    // The configuration form leaves the list and its count as they were.
    list_.assign(PRINTER_LIST_CAPACITY, printer_record{});
    EXPECT_EQ(read(list_reader::configuration, 7), r.monitor_count == 0 ? 7 : 8) << r.content;
    if (r.monitor_count == 0) {
      EXPECT_EQ(traced.back(), "Invalid version number") << r.content;
    }
  }
}

TEST_F(ListFileTest, MissingFileIsTracedAndGivesNoPrinters) {
  list_[0].name[0] = 'x';
  EXPECT_EQ(read(list_reader::monitor), 0);
  EXPECT_EQ(list_[0].name[0], '\0') << "the monitor form clears the list first";
  ASSERT_FALSE(traced.empty());
  EXPECT_EQ(traced[0], folder() + "/qlxconf.ini cannot be opened");
  EXPECT_EQ(read(list_reader::configuration, 3), 3);
}

TEST_F(ListFileTest, OpenAndLinesAreTraced) {
  write_file("1.0\r\nno printer here\r\nA $1.2.3.4 $1 $d $S##\r\n");
  read(list_reader::monitor);
  ASSERT_EQ(traced.size(), 3u);
  EXPECT_EQ(traced[0], folder() + "/qlxconf.ini has been openned.");
  EXPECT_EQ(traced[1], "no printer here\n");
  EXPECT_EQ(traced[2], "A $1.2.3.4 $1 $d $S##\n");
}

TEST_F(ListFileTest, WhichLinesEachFormTakes) {
  write_file(
      "1.0\n"
      "Sel $10.0.0.1 $10001 $one $S## \n"
      "not a printer line\n"
      "Man $10.0.0.2 $10002 $two $SM# \n"
      "Off $10.0.0.3 $10003 $three $### \n"
      "Perm $10.0.0.4 $10004 $four $S#P \n"
      "All $10.0.0.5 $10005 $five $SMP \n"
      "Hid $10.0.0.6 $10006 $has S## inside $### \n"
      "Sel $10.0.0.7 $10007 $again $S## \n");
  ASSERT_EQ(read(list_reader::monitor), 6);
  const char* monitor_names[] = {"Sel", "Man", "Perm", "All", "Hid", "Sel"};
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(list_[i].name, monitor_names[i]) << i;

  list_.assign(PRINTER_LIST_CAPACITY, printer_record{});
  ASSERT_EQ(read(list_reader::configuration), 6);
  const char* config_names[] = {"Sel", "Man", "Off", "Perm", "All", "Hid"};
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(list_[i].name, config_names[i]) << i;
  EXPECT_STREQ(list_[0].description, "10001:one ") << "the first of two equal names wins";
}

TEST_F(ListFileTest, HowFieldsAreCut) {
  struct row {
    const char* line;
    bool taken;
    const char* name;
    const char* address;
    int port;
    const char* description;
  };
  const std::string long_name(41, 'n');
  const std::string max_name(40, 'm');
  const std::string long_line = long_name + " $1.2.3.4 $1 $d $S##\n";
  const std::string max_line = max_name + " $1.2.3.4 $1 $d $S##\n";
  const row rows[] = {
      {"  two $10.0.0.1 $10001 $d $S##\n", true, "", "10.0.0.1", 10001, "d "},
      {" one $10.0.0.1 $10001 $d $S##\n", true, "one", "10.0.0.1", 10001, "d "},
      {"Tabbed\t$10.0.0.2\t$10002\t$desc\t$S##\n", true, "Tabbed", "10.0.0.2", 10002, "desc"},
      {"Letters $10.0.0.3 $abc $d $S##\n", true, "Letters", "10.0.0.3", 0, "d "},
      {"Host $printer.example $10004 $d $S##\n", true, "Host", "255.255.255.255", 10004, "d "},
      {"Runs $$$10.0.0.5 $$10005 $d $S##\n", true, "Runs", "10.0.0.5", 10005, "d "},
      {"Wide $10.0.0.6 $75537 $d $S##\n", true, "Wide", "10.0.0.6", 75537 & 0xFFFF, "d "},
      {"Signed $10.0.0.7 $ +42x $d $S##\n", true, "Signed", "10.0.0.7", 42, "d "},
      {"Short $10.0.0.8 $S##\n", false, "", "", 0, ""},
      {long_line.c_str(), false, "", "", 0, ""},
      {max_line.c_str(), true, max_name.c_str(), "1.2.3.4", 1, "d "},
  };
  for (const row& r : rows) {
    write_file(std::string("1.0\n") + r.line);
    const int count = read(list_reader::monitor);
    ASSERT_EQ(count, r.taken ? 1 : 0) << r.line;
    if (!r.taken) continue;
    EXPECT_STREQ(list_[0].name, r.name) << r.line;
    EXPECT_EQ(dotted(list_[0].address), r.address) << r.line;
    EXPECT_EQ(ntohs(list_[0].port), r.port) << r.line;
    EXPECT_STREQ(list_[0].description, r.description) << r.line;
  }
}

TEST_F(ListFileTest, CapacityStopsReading) {
  std::string content = "1.0\n";
  for (int i = 0; i < 301; ++i) content += "P" + std::to_string(i) + " $10.0.0.1 $1 $d $S##\n";
  write_file(content);
  EXPECT_EQ(read(list_reader::monitor), 300);
  EXPECT_STREQ(list_[299].name, "P299");
  list_.assign(PRINTER_LIST_CAPACITY, printer_record{});
  EXPECT_EQ(read(list_reader::configuration, 250), 300);
  EXPECT_STREQ(list_[299].name, "P49");
}

TEST_F(ListFileTest, LongLinesAreReadInPiecesOf254) {
  // The second piece of a 300-character line is a printer line of its own.
  const std::string first(254 - 3, 'x');
  const std::string second = "Tail $10.0.0.9 $9 $piece $S##";
  std::string line = "abc" + first + second;
  line += std::string(300 - line.size(), ' ');
  ASSERT_EQ(line.size(), 300u);
  write_file("1.0\n" + line + "\n");
  ASSERT_EQ(read(list_reader::monitor), 1);
  EXPECT_STREQ(list_[0].name, "Tail");
  ASSERT_EQ(traced.size(), 3u);
  EXPECT_EQ(traced[1].size(), 254u);
  EXPECT_EQ(traced[2].size(), 47u) << "46 characters and the line feed";
}

TEST_F(ListFileTest, ConfigurationFormAppendsAndKeepsNamesAlreadyPresent) {
  std::snprintf(list_[0].name, sizeof list_[0].name, "Known");
  std::snprintf(list_[0].description, sizeof list_[0].description, "found by a search");
  write_file("1.0\nKnown $10.0.0.1 $1 $from file $S##\nknown $10.0.0.2 $2 $case differs $###\n");
  ASSERT_EQ(read(list_reader::configuration, 1), 2);
  EXPECT_STREQ(list_[0].description, "found by a search");
  EXPECT_STREQ(list_[1].name, "known");
  EXPECT_STREQ(list_[1].description, "2:case differs ");
}

}  // namespace
