/*
 * Checks how printers from a network search and printers from the list file come together in
 * korrin.printer_list, and what the writers then put back into that file. The fixture replaces the
 * search with a hook that serves network_ and notes its arguments in searches_. A test fills
 * network_, the settings or the file first, calls update_printer_list or one of the writers, and
 * then reads korrin, searches_ or the bytes on disk. The korrin state is global and is reset
 * before each test. A second search within one test needs the clock moved by more than ten
 * seconds, or a fresh state.
 */
#include "config_app/printer_list_merge.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/settings_store.h"
#include "platform/machine.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/program.h"
#include "platform/testing/scripted_message_boxes.h"
#include "platform/testing/small_filesystem.h"
#include "platform/testing/temp_machine.h"

namespace {

// Address and port go in network byte order, since the port is read back with ntohs. The
// description gets the port in front: port 10002 and "x" give "10002:x".
printer_record printer(const char* name, const char* address, int port, const char* description) {
  printer_record p{};
  p.family = AF_INET;
  p.address = ::inet_addr(address);
  p.port = htons(static_cast<std::uint16_t>(port));
  std::snprintf(p.name, sizeof p.name, "%s", name);
  std::snprintf(p.description, sizeof p.description, "%d:%s", port, description);
  return p;
}

class PrinterListMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_korrin_state();
    // The hook ignores its last argument and copies the whole of network_, so a test must not list
    // more printers than the caller's array holds. It captures this, which is why TearDown has to
    // take it out before the fixture goes.
    set_printer_search([this](int hop_limit, int base_port, int naming_mode, printer_record* printers, int) {
      searches_.push_back({hop_limit, base_port, naming_mode});
      for (std::size_t i = 0; i < network_.size(); ++i) printers[i] = network_[i];
      return static_cast<int>(network_.size());
    });
  }
  void TearDown() override {
    set_printer_search(nullptr);
  }
  void set(const char* name, const std::string& value) {
    // The extra byte stores the terminating zero together with the value.
    ASSERT_EQ(kiv_set_registry_string(QLX_KEY, name, value.c_str(), static_cast<int>(value.size() + 1)), 0);
  }
  void use_folder() { set("Configuration File Directory", machine_.scratch()); }
  void write_list(const std::string& lines) {
    std::ofstream(machine_.scratch() + "/qlxconf.ini", std::ios::binary) << "1.0\r\n" << lines;
  }
  std::string list_file() { return plat::testing::read_whole_file(machine_.scratch() + "/qlxconf.ini"); }
  std::vector<std::string> names() {
    std::vector<std::string> list;
    for (int i = 0; i < korrin.printer_count; ++i) list.emplace_back(korrin.printer_list[i].name);
    return list;
  }

  struct search_call {
    int hop_limit, base_port, naming_mode;
  };
  plat::testing::temp_machine machine_;
  plat::testing::manual_clock clock_;
  std::vector<printer_record> network_;
  std::vector<search_call> searches_;
};

TEST_F(PrinterListMergeTest, SearchesOnlyWhenMoreThanTenSecondsHavePassed) {
  struct step {
    int advance;
    bool searches;
  };
  // The first call always searches; every call moves the time of the last.
  const step steps[] = {{0, true}, {5, false}, {5, false}, {10, false}, {11, true}, {11, true}, {3, false}};
  int expected = 0;
  for (const step& s : steps) {
    // After the search at 0 s the calls come at 5, 10 and 20 s. The one at 20 s does not search
    // although 20 s have passed since the search, because it is measured from the call at 10 s,
    // and exactly ten seconds is not enough.
    clock_.sleep(std::chrono::seconds(s.advance));
    update_printer_list();
    expected += s.searches ? 1 : 0;
    EXPECT_EQ(static_cast<int>(searches_.size()), expected) << "after +" << s.advance;
  }
}

TEST_F(PrinterListMergeTest, SettingsReachTheSearch) {
  set("Max Hops", "7");
  set("Port Base", "75537");  // taken as a 16-bit number
  set("Naming Mode", "3");
  update_printer_list();
  ASSERT_EQ(searches_.size(), 1u);
  EXPECT_EQ(searches_[0].hop_limit, 7);
  // 75537 - 65536 = 10001, so the port base wraps round instead of being refused.
  EXPECT_EQ(searches_[0].base_port, 75537 & 0xFFFF);
  EXPECT_EQ(searches_[0].naming_mode, 3);

  // Unreadable values: defaults, and the naming mode stays as it was.
  PrinterListMergeTest::TearDown();
  plat::testing::temp_machine empty;
  // The new machine holds none of the three settings. SetUp clears the korrin state, so the second
  // search goes ahead although the clock has not moved. It does not clear searches_, so that
  // search is entry 1.
  SetUp();
  korrin.discovery_naming_mode = 0;
  update_printer_list();
  ASSERT_EQ(searches_.size(), 2u);
  EXPECT_EQ(searches_[1].hop_limit, 2);
  EXPECT_EQ(searches_[1].base_port, 10000);
  EXPECT_EQ(searches_[1].naming_mode, 0);
}

TEST_F(PrinterListMergeTest, PrintersMergeByNameAndTheFileAddsTheRest) {
  use_folder();
  network_ = {printer("Lab-1", "10.0.0.1", 10001, "Parallel Port 1"), printer("Lab-2", "10.0.0.1", 10002, "x")};
  // Lab-2 is on the network as well, so its line in the file adds nothing. Names are compared with
  // their case, so "lab-1" becomes an entry of its own beside "Lab-1".
  write_list("Lab-2 $10.0.0.9 $9 $from file $S## \r\nlab-1 $10.0.0.3 $3 $case differs $### \r\n");
  update_printer_list();
  EXPECT_EQ(names(), (std::vector<std::string>{"Lab-1", "Lab-2", "lab-1"}));
  EXPECT_STREQ(korrin.printer_list[1].description, "10002:x") << "the search's entry wins over the file's";

  // A printer that comes back with a new address replaces its entry.
  clock_.sleep(std::chrono::seconds(11));
  network_ = {printer("Lab-1", "10.0.0.5", 20001, "moved")};
  update_printer_list();
  // The order stays as it was: Lab-1 is replaced in place at index 0. Lab-2 is now supplied by the
  // file, with port 9 in front of a description that keeps the blank before its '$'.
  EXPECT_EQ(names(), (std::vector<std::string>{"Lab-1", "Lab-2", "lab-1"}));
  EXPECT_EQ(korrin.printer_list[0].address, ::inet_addr("10.0.0.5"));
  EXPECT_EQ(ntohs(korrin.printer_list[0].port), 20001);
  EXPECT_STREQ(korrin.printer_list[1].description, "9:from file ") << "gone from the network, still in the file";
}

TEST_F(PrinterListMergeTest, MergeClearsStateAndPortTypeBitAndStopsAt300) {
  printer_record p = printer("P", "10.0.0.1", 1, "d");
  p.state = 5;
  p.port_type = 0xF;
  merge_printer(p);
  // 0xF becomes 0x7: the merge clears the bit 0x8 and leaves the lower three alone.
  EXPECT_EQ(korrin.printer_list[0].state, 0);
  EXPECT_EQ(korrin.printer_list[0].port_type, 0x7u);
  // With "P" this makes 305 different names, more than the list can hold. The surplus is dropped
  // and the count stays at the capacity.
  for (int i = 1; i < 305; ++i) merge_printer(printer(("P" + std::to_string(i)).c_str(), "10.0.0.1", 1, "d"));
  EXPECT_EQ(korrin.printer_count, PRINTER_LIST_CAPACITY);
}

TEST_F(PrinterListMergeTest, RegenerateWritesTheFirst30Selected) {
  use_folder();
  for (int i = 0; i < 32; ++i) {
    network_.push_back(printer(("Lab-" + std::to_string(i)).c_str(), "192.168.1.20", 10001 + i, "Parallel Port 1"));
  }
  write_list("Manual $10.0.0.7 $7 $typed in $SMP \r\n");
  regenerate_printer_list();
  const std::string file = list_file();
  // rfind with position 0 tests how the file begins. The records hold "10001:Parallel Port 1", and
  // the port prefix is gone again in the written line.
  EXPECT_EQ(file.rfind("1.0\r\nLab-0 $192.168.1.20 $10001 $Parallel Port 1 $S##\r\n", 0), 0u) << file;
  EXPECT_NE(file.find("Lab-29 $192.168.1.20 $10030 $Parallel Port 1 $S##\r\n"), std::string::npos);
  EXPECT_NE(file.find("Lab-30 $192.168.1.20 $10031 $Parallel Port 1 $###\r\n"), std::string::npos);
  // The file's own printer comes after the discovered ones and loses its marks.
  EXPECT_NE(file.find("Manual $10.0.0.7 $7 $typed in $###\r\n"), std::string::npos) << file;
}

TEST_F(PrinterListMergeTest, RegeneratingAgainAndAgainGivesTheSameBytes) {
  use_folder();
  // The first address shows that octets are read as decimal, 010 as 10 and not as octal 8. The
  // double blanks in the second description have to survive, and its ### becomes S## because it is
  // among the first 30.
  write_list("Kept $010.000.000.002 $10001 $Kept 1 $S##\r\nOther $10.0.0.3 $10002 $two  words  $###\r\n");
  // The comma operator makes sure the file is read after it has been regenerated.
  const std::string once = (regenerate_printer_list(), list_file());
  EXPECT_EQ(once, "1.0\r\nKept $10.0.0.2 $10001 $Kept 1 $S##\r\nOther $10.0.0.3 $10002 $two  words  $S##\r\n");
  for (int run = 0; run < 3; ++run) {
    reset_korrin_state();  // a new run of the program
    clock_.sleep(std::chrono::seconds(100));
    EXPECT_TRUE(regenerate_printer_list());
    EXPECT_EQ(list_file(), once) << "run " << run;
  }
}

TEST_F(PrinterListMergeTest, WritersWithNothingFoundWriteTheVersionLineOnly) {
  use_folder();
  regenerate_printer_list();
  EXPECT_EQ(list_file(), "1.0\r\n");
  write_list("Lab $1.2.3.4 $1 $d $S## \r\n");
  reset_printer_list();
  // Unlike regenerate_printer_list, reset_printer_list does not carry over the printer that was in
  // the file.
  EXPECT_EQ(list_file(), "1.0\r\n");
}

TEST_F(PrinterListMergeTest, AFileThatCannotBeCreatedIsReported) {
  plat::testing::scripted_message_boxes boxes;
  set("Configuration File Directory", "C:\\missing");
  EXPECT_FALSE(reset_printer_list());
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "failed to open file: C:\\missing\\qlxconf.ini\nNo such file or directory (error 2)");
  EXPECT_EQ(boxes.shown()[0].caption, "Korrin");
}

TEST_F(PrinterListMergeTest, AFullDiskKeepsTheOldListAndIsReported) {
  plat::testing::small_filesystem disk(machine_.scratch() + "/disk", 64 * 1024);
  // A small disk that cannot be set up skips the test instead of failing it.
  if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
  set("Configuration File Directory", disk.folder());
  const std::string old = "1.0\r\nLab-1 $10.0.0.1 $10001 $d $S## \r\n";
  std::ofstream(disk.folder() + "/qlxconf.ini", std::ios::binary) << old;
  disk.fill();
  // Some 200 lines of about 30 bytes make a list of roughly 6,000 bytes, far longer than the old
  // one, so it cannot fit into the space the old file already takes.
  for (int i = 0; i < 200; ++i) network_.push_back(printer(("P" + std::to_string(i)).c_str(), "10.0.0.2", 10001, "d"));
  plat::testing::scripted_message_boxes boxes;
  EXPECT_FALSE(regenerate_printer_list());
  ASSERT_EQ(boxes.shown().size(), 1u);
  // The error number is written in hexadecimal: 1c is 28, ENOSPC on Linux.
  EXPECT_EQ(boxes.shown()[0].text, "failed to write file: " + disk.folder() +
                                       "\\qlxconf.ini\nNo space left on device (error 1c)");
  EXPECT_EQ(plat::testing::read_whole_file(disk.folder() + "/qlxconf.ini"), old);
}

TEST_F(PrinterListMergeTest, TheWritersFolder) {
  // Missing: the working directory as the machine's programs see it, stored
  // when the readers can take it back.
  const std::string install_folder = plat::drive_c() + "/Program Files/IP-QLX";
  std::filesystem::create_directories(install_folder);
  ASSERT_EQ(::chdir(install_folder.c_str()), 0);
  EXPECT_EQ(config_directory(), "C:\\Program Files\\IP-QLX");
  char stored[100];
  ASSERT_EQ(kiv_get_registry_string(QLX_KEY, "Configuration File Directory", stored, sizeof stored), 0);
  EXPECT_STREQ(stored, "C:\\Program Files\\IP-QLX");
  // The working directory belongs to the whole process, so it is put back before the test goes on.
  ASSERT_EQ(::chdir("/"), 0);

  // A stored folder too long for the 40-byte readers is used and kept.
  const std::string long_folder = machine_.scratch() + "/a folder whose name is longer than forty";
  set("Configuration File Directory", long_folder);
  EXPECT_EQ(config_directory(), long_folder);
  ASSERT_EQ(kiv_get_registry_string(QLX_KEY, "Configuration File Directory", stored, sizeof stored), 0);
  EXPECT_EQ(stored, long_folder);

  // However long it is.
  const std::string very_long = "/" + std::string(5000, 'f');
  set("Configuration File Directory", very_long);
  EXPECT_EQ(config_directory(), very_long);
  // One byte more than the text, for the terminating zero that set() stored.
  std::vector<char> whole(very_long.size() + 1);
  ASSERT_EQ(kiv_get_registry_string(QLX_KEY, "Configuration File Directory", whole.data(),
                                    static_cast<int>(whole.size())),
            0);
  EXPECT_EQ(whole.data(), very_long);
}

TEST_F(PrinterListMergeTest, ALongWorkingDirectoryIsUsedButNotStored) {
  const std::string deep = plat::drive_c() + "/a working directory deeper than forty";
  ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  ASSERT_EQ(::chdir(deep.c_str()), 0);
  // The folder has 40 characters and needs 41 bytes with its zero, one more than a 40-byte reader
  // can take. It is used for this call, and the -1 below shows that nothing was stored.
  EXPECT_EQ(config_directory(), "C:\\a working directory deeper than forty");
  char stored[300];
  EXPECT_EQ(kiv_get_registry_string(QLX_KEY, "Configuration File Directory", stored, sizeof stored), -1);
  ASSERT_EQ(::chdir("/"), 0);
}

}  // namespace
