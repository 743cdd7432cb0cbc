/*
 * Checks the list file against real files in a temporary machine folder. The first fixture writes
 * raw bytes, loads them in either form and keeps what the trace hook was given, so a test can
 * compare records, counts and traces. The second one adds the writer and puts it through a full
 * disk, a kill in mid-write and a reader running at the same time. The record array and the trace
 * list carry over between loads within a test, which is why tests reset them by hand.
 */
#include "common/list_file.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/dotted_address.h"
#include "platform/machine_settings.h"
#include "platform/registry.h"
#include "platform/testing/machine_setting.h"
#include "platform/testing/program.h"
#include "platform/testing/small_filesystem.h"
#include "platform/testing/temp_machine.h"

namespace {

// A trace hook is a plain function pointer and cannot capture, so the texts go to a global that
// SetUp empties for each test.
std::vector<std::string> traced;
void keep_trace(int /*level*/, const char* text) { traced.emplace_back(text); }

class ListFileTest : public ::testing::Test {
 protected:
  void SetUp() override { traced.clear(); }

  // Written as raw bytes, so each test chooses its own line ends and may leave out the version
  // line.
  void write_file(const std::string& content) {
    std::ofstream(folder() + "/qlxconf.ini", std::ios::binary) << content;
  }
  std::string folder() const { return machine_.scratch(); }

  // `start` counts only in the configuration form; the monitor form fills from index 0 whatever it
  // is.
  int read(list_reader form, int start = 0) {
    return add_printers_from_file(form, folder().c_str(), list_.data(), start, PRINTER_LIST_CAPACITY, keep_trace);
  }

  plat::testing::temp_machine machine_;
  std::vector<printer_record> list_ = std::vector<printer_record>(PRINTER_LIST_CAPACITY);
};

TEST_F(ListFileTest, ExampleLineGivesTheSameRecordInBothFormsButTheDescription) {
  write_file("1.0\r\nLab-1 $192.168.1.20 $10001 $Parallel Port 1 $S## \r\n");
  struct row {
    list_reader form;
    const char* description;
  };
  // The blank before the next dollar sign stays in the description, and only the configuration
  // form puts the port in front.
  for (const row& r : {row{list_reader::monitor, "Parallel Port 1 "}, row{list_reader::configuration, "10001:Parallel Port 1 "}}) {
    list_.assign(PRINTER_LIST_CAPACITY, printer_record{});
    ASSERT_EQ(read(r.form), 1);
    const printer_record& p = list_[0];
    EXPECT_EQ(p.family, AF_INET);
    EXPECT_STREQ(p.name, "Lab-1");
    EXPECT_EQ(dotted_address(p.address), "192.168.1.20");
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
  // "1.05" passes and "1.1" does not; a missing version line fails even when a good printer line
  // stands in its place.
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
    // Starting at 7, a good file adds its one printer at index 7 and gives 8; a refused one gives
    // the 7 back.
    EXPECT_EQ(read(list_reader::configuration, 7), r.monitor_count == 0 ? 7 : 8) << r.content;
    if (r.monitor_count == 0) {
      EXPECT_EQ(traced.back(), "Invalid version number") << r.content;
    }
  }
}

TEST_F(ListFileTest, MissingFileIsTracedAndGivesNoPrinters) {
  // Stands for a record left by an earlier load.
  list_[0].name[0] = 'x';
  EXPECT_EQ(read(list_reader::monitor), 0);
  EXPECT_EQ(list_[0].name[0], '\0') << "the monitor form clears the list first";
  ASSERT_FALSE(traced.empty());
  EXPECT_EQ(traced[0], folder() + "\\qlxconf.ini cannot be opened");
  EXPECT_EQ(read(list_reader::configuration, 3), 3);
}

TEST_F(ListFileTest, OpenAndLinesAreTraced) {
  write_file("1.0\r\nno printer here\r\nA $1.2.3.4 $1 $d $S##\r\n");
  read(list_reader::monitor);
  // The version line is not traced, while a line that holds no printer is. The carriage returns
  // are gone, as the file is read in text mode.
  ASSERT_EQ(traced.size(), 3u);
  EXPECT_EQ(traced[0], folder() + "\\qlxconf.ini has been openned.");
  EXPECT_EQ(traced[1], "no printer here\n");
  EXPECT_EQ(traced[2], "A $1.2.3.4 $1 $d $S##\n");
}

TEST_F(ListFileTest, WhichLinesEachFormTakes) {
  // "Off" is the only line without an S flag. "Hid" has its flags off but "S##" in its
  // description, and "Sel" comes twice with different addresses.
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
  // "Hid" is taken because the flags are matched in its description too, and both "Sel" lines are,
  // since this form does not compare names.
  ASSERT_EQ(read(list_reader::monitor), 6);
  const char* monitor_names[] = {"Sel", "Man", "Perm", "All", "Hid", "Sel"};
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(list_[i].name, monitor_names[i]) << i;

  list_.assign(PRINTER_LIST_CAPACITY, printer_record{});
  // Here the flags do not count, so "Off" is in, and the second "Sel" is left out for its name.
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
  // One character over the longest name that is taken; the next string is just within it.
  const std::string long_name(41, 'n');
  const std::string max_name(40, 'm');
  const std::string long_line = long_name + " $1.2.3.4 $1 $d $S##\n";
  const std::string max_line = max_name + " $1.2.3.4 $1 $d $S##\n";
  // Two leading blanks give an empty name but one is skipped. A tab is dropped from the end of a
  // field where a blank stays, and a run of dollar signs cuts once. An address that is not in
  // numbers becomes 255.255.255.255. The port is read up to the first character that is no digit,
  // so " +42x" is 42, and 75537 wraps to 10001. "Short" has too few fields, and the 41-character
  // name is skipped, not cut.
  const row rows[] = {
      {"  two $10.0.0.1 $10001 $d $S##\n", true, "", "10.0.0.1", 10001, "d "},
      {" one $10.0.0.1 $10001 $d $S##\n", true, "one", "10.0.0.1", 10001, "d "},
      {"Tabbed\t$10.0.0.2\t$10002\t$desc\t$S##\n", true, "Tabbed", "10.0.0.2", 10002, "desc"},
      {"Letters $10.0.0.3 $abc $d $S##\n", true, "Letters", "10.0.0.3", 0, "d "},
      {"Host $printer.example $10004 $d $S##\n", true, "Host", "255.255.255.255", 10004, "d "},
      {"Zeros $127.000.000.010 $10004 $d $S##\n", true, "Zeros", "127.0.0.10", 10004, "d "},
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
    EXPECT_EQ(dotted_address(list_[0].address), r.address) << r.line;
    EXPECT_EQ(ntohs(list_[0].port), r.port) << r.line;
    EXPECT_STREQ(list_[0].description, r.description) << r.line;
  }
}

TEST_F(ListFileTest, CapacityStopsReading) {
  std::string content = "1.0\n";
  // Names P0 to P300, one line more than the list has room for.
  for (int i = 0; i < 301; ++i) content += "P" + std::to_string(i) + " $10.0.0.1 $1 $d $S##\n";
  write_file(content);
  EXPECT_EQ(read(list_reader::monitor), 300);
  EXPECT_STREQ(list_[299].name, "P299");
  list_.assign(PRINTER_LIST_CAPACITY, printer_record{});
  // From index 250 there is room for 50 more, P0 to P49. The empty names below 250 match none of
  // them.
  EXPECT_EQ(read(list_reader::configuration, 250), 300);
  EXPECT_STREQ(list_[299].name, "P49");
}

TEST_F(ListFileTest, ALineIsReadWholeOrSkippedWhole) {
  // The longest line a writer makes is one printer; a longer line than any
  // writer makes is skipped, never read as pieces of which one looks like a
  // printer line of its own.
  const std::string name(40, 'N');
  const std::string description(LIST_DESCRIPTION_MAX, 'd');
  const std::string longest = name + " $255.255.255.255 $65535 $" + description + " $SMP \n";
  const std::string phantom = std::string(29, 'A') + " $10.0.0.9 $9 $piece $S##";
  // The filler and its dollar sign are LIST_LINE_MAX - 2 characters, so a cut at LIST_LINE_MAX
  // falls after two of the A's. The rest, 27 A's and the fields after them, would pass as a
  // selected printer if it were read as a line.
  const std::string overlong = std::string(LIST_LINE_MAX - 3, 'x') + "$" + phantom + "\n";
  write_file("1.0\r\n" + longest + overlong + "Next $10.0.0.2 $2 $d $S##\n");
  ASSERT_EQ(read(list_reader::monitor), 2);
  EXPECT_EQ(list_[0].name, name);
  EXPECT_EQ(list_[0].description, description + " ");
  EXPECT_STREQ(list_[1].name, "Next");
  EXPECT_EQ(traced.size(), 3u) << "the open and the two lines read";

  list_.assign(PRINTER_LIST_CAPACITY, printer_record{});
  ASSERT_EQ(read(list_reader::configuration), 2);
  // The port and colon add six characters, which the description field must hold on top of the
  // longest description.
  EXPECT_EQ(list_[0].description, "65535:" + description + " ") << "the configuration form holds it whole too";
}

TEST_F(ListFileTest, TheMonitorFormTestsTheFlagsByCharacterOfTheMachinesCodePage) {
  // Must come before the load, which asks for the lead bytes of the code page each time.
  plat::testing::set_machine_setting("ANSI Code Page", "CP932");
  // Shift-JIS "ロゴ" is 83 8D 83 53: the trail byte of "ゴ" is an "S".
  const std::string ro_go = "\x83\x8D\x83\x53";
  // Byte by byte, the trail byte and the text after it would read as "SMP" in the first name and
  // "S##" in the second, though the flags of both are off. Only the third line is selected.
  write_file("1.0\r\n" + ro_go + "MP $10.0.0.1 $1 $d $### \r\n" + "JP-" + ro_go + "## $10.0.0.2 $2 $d $### \r\n" +
             ro_go + " $10.0.0.3 $3 $d $S## \r\n");
  ASSERT_EQ(read(list_reader::monitor), 1);
  EXPECT_EQ(list_[0].name, ro_go);
}

TEST_F(ListFileTest, AListFileThatIsAFolderCannotBeOpened) {
  // On Linux a plain open for reading succeeds on a folder, so this case needs a refusal of its
  // own.
  std::filesystem::create_directory(folder() + "/qlxconf.ini");
  EXPECT_EQ(read(list_reader::monitor), 0);
  ASSERT_FALSE(traced.empty());
  EXPECT_EQ(traced[0], folder() + "\\qlxconf.ini cannot be opened");
}

TEST_F(ListFileTest, ConfigurationFormAppendsAndKeepsNamesAlreadyPresent) {
  // Record 0 is in the list before the load, which starts at 1; it must keep its description
  // although the file has the same name.
  std::snprintf(list_[0].name, sizeof list_[0].name, "Known");
  std::snprintf(list_[0].description, sizeof list_[0].description, "found by a search");
  write_file("1.0\nKnown $10.0.0.1 $1 $from file $S##\nknown $10.0.0.2 $2 $case differs $###\n");
  ASSERT_EQ(read(list_reader::configuration, 1), 2);
  EXPECT_STREQ(list_[0].description, "found by a search");
  EXPECT_STREQ(list_[1].name, "known");
  EXPECT_STREQ(list_[1].description, "2:case differs ");
}

TEST_F(ListFileTest, ANameIsTheTextBeforeAZeroByteWhenTheConfigurationFormComparesIt) {
  std::snprintf(list_[0].name, sizeof list_[0].name, "Known");
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes that a plain literal would end at. "Known" with two zeros
  // equals the record already there, and "Other", zero, "x" equals the "Other" before it.
  write_file("1.0\nKnown\0\0 $10.0.0.1 $1 $zero bytes after the name $S##\n"
             "Other $10.0.0.2 $2 $d $S##\nOther\0x $10.0.0.3 $3 $d $S##\n"s);
  ASSERT_EQ(read(list_reader::configuration, 1), 2);
  EXPECT_STREQ(list_[1].name, "Other");
  EXPECT_EQ(list_[1].port, htons(2));
}

// The writer: the list as it was or the whole new one, whatever happens.
class ListFileWriterTest : public ListFileTest {
 protected:
  std::string path() const { return folder() + "/qlxconf.ini"; }
  // Names run from prefix + "0"; the number of lines tells one list from another when it is read
  // back.
  static std::string lines(const std::string& prefix, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      text += format_line({prefix + std::to_string(i), "10.0.0.1", "10001", "a printer", "S"},
                          line_ending::blank_and_feed);
    }
    return text;
  }
  std::string on_disk() const { return plat::testing::read_whole_file(path()); }
};

TEST_F(ListFileWriterTest, WritesTheVersionLineAndTheLinesInTextMode) {
  write_file("1.0\r\nOld $1.2.3.4 $1 $d $S## \r\n");
  // The caller passes bare line feeds and no version line; the writer adds the version line, and
  // text mode the carriage returns.
  const list_write_result result = write_list_file(path(), "New $1.2.3.4 $1 $d $S## \n");
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(on_disk(), "1.0\r\nNew $1.2.3.4 $1 $d $S## \r\n");

  // The folder is missing, so it fails at the open step, before anything is written.
  const list_write_result missing = write_list_file(folder() + "/no/such/qlxconf.ini", "");
  EXPECT_EQ(missing.failed_at, list_write_result::step::open);
  EXPECT_EQ(missing.error, ENOENT);
}

TEST_F(ListFileWriterTest, AFullDiskLeavesTheOldListAndTellsTheCause) {
  plat::testing::small_filesystem disk(folder() + "/disk", 64 * 1024);
  // Where the small disk cannot be set up the test is skipped, not failed.
  if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
  const std::string list = disk.folder() + "/qlxconf.ini";
  const std::string old = "1.0\r\nLab-1 $1.2.3.4 $1 $d $S## \r\nLab-2 $1.2.3.5 $2 $d $S## \r\n";
  std::ofstream(list, std::ios::binary) << old;
  // The old list is on the disk before this, so only the new one lacks room.
  disk.fill();
  const list_write_result result = write_list_file(list, lines("P", 100));
  EXPECT_EQ(result.failed_at, list_write_result::step::write);
  EXPECT_EQ(result.error, ENOSPC);
  EXPECT_EQ(plat::testing::read_whole_file(list), old);
}

TEST_F(ListFileWriterTest, AWriterKilledMidWriteLeavesTheOldList) {
  const std::string old = "1.0\r\n" + lines("Old-", 2);
  write_file(old);
  // The size limit is set in a child, so the test program itself can go on writing files.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The kernel stops the writer with SIGXFSZ at its first write past 100 bytes.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    // The fifty lines are far longer than this, so the writer cannot finish below the limit.
    const rlimit small{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &small);
    // If the writer lives through this, _exit ends the child without running the fixture's
    // destructors, and the exit status makes the parent's check fail.
    write_list_file(path(), lines("New-", 50));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was meant to be killed";
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(on_disk(), old);
  // Whatever the killed writer left in the folder must not disturb the next load.
  EXPECT_EQ(read(list_reader::monitor), 2);
}

TEST_F(ListFileWriterTest, AReaderSeesTheWholeOldListOrTheWholeNewOne) {
  write_file("1.0\r\n" + lines("A-", 5));
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    // The lists have 9 and 5 printers in turn, so any other count means a reader saw a partial
    // list or none.
    for (int i = 0; i < 200; ++i) write_list_file(path(), i % 2 == 0 ? lines("B-", 9) : lines("A-", 5));
    writing = false;
  });
  std::vector<printer_record> list(PRINTER_LIST_CAPACITY);
  // Does nothing but is not null, since the load calls its hook without a test on a wrong version
  // line.
  const trace_hook ignore = [](int, const char*) {};
  // Reads at least once, even if the writer is done before the first turn.
  for (int reads = 0; writing || reads == 0; ++reads) {
    const int count =
        add_printers_from_file(list_reader::monitor, folder().c_str(), list.data(), 0, PRINTER_LIST_CAPACITY, ignore);
    if (count != 5 && count != 9) {
      ADD_FAILURE() << "read " << reads << " saw " << count << " printers";
      // Leaves the loop and not the test, as a std::thread destroyed before its join ends the
      // program.
      break;
    }
  }
  writer.join();
}

}  // namespace
