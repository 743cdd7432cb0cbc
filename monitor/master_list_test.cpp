/*
 * Checks how the list file becomes master_list and the enumerated ports, and how start-up reacts
 * to the sockets version it is granted. The list tests write a file, run initialize() and then
 * read master_list or enumerate through table_, as the spooler would. Each enumeration reloads the
 * list, so an edit to the file or registry after start-up shows at the next port_names() call.
 */
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "monitor/testing/monitor_test_support.h"
#include "platform/registry.h"

namespace {

using MasterListTest = MonitorTest;

// Enumerates twice: the first call, with no buffer, only yields the size in needed. That size
// includes 4096 spare bytes, so the buffer is not empty even without ports. Names are copied out
// here because info.name points into the buffer, which goes at return.
std::vector<std::string> port_names(const plat::monitor_functions& table) {
  DWORD needed = 0, count = 0;
  table.enum_ports(nullptr, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  EXPECT_TRUE(table.enum_ports(nullptr, 1, buffer.data(), needed, &needed, &count));
  std::vector<std::string> names;
  for (DWORD i = 0; i < count; ++i) {
    plat::port_info_1 info{};
    std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
    names.push_back(plat::spool_text_to_ansi(info.name));
  }
  return names;
}

TEST_F(MasterListTest, WithoutTheFolderValueTheMonitorStartsWithNoPorts) {
  ASSERT_TRUE(initialize());
  EXPECT_TRUE(traced("Unable to open configuration directory key."));
  EXPECT_EQ(master_count, 0);
  EXPECT_TRUE(port_names(table_).empty());
}

TEST_F(MasterListTest, SelectedPrintersInFileOrder) {
  // B (###) and D (#M#) are left out, so five lines give three entries and E moves up to index 2.
  write_list({printer_line("A", 10001), printer_line("B", 10002, "###"), printer_line("C", 10003, "SMP"),
              printer_line("D", 10004, "#M#"), printer_line("E", 10005, "S#P")});
  ASSERT_TRUE(initialize());
  EXPECT_TRUE(traced("3 printers found from discovery AND from file."));
  ASSERT_EQ(master_count, 3);
  EXPECT_STREQ(master_list[0].name, "A");
  EXPECT_STREQ(master_list[1].name, "C");
  EXPECT_STREQ(master_list[2].name, "E");
  EXPECT_EQ(ntohs(master_list[2].port), 10005);
}

TEST_F(MasterListTest, EditsOfTheFileReachTheNextEnumerationButNotAnOpenHandle) {
  write_list({printer_line("Keep", 10001), printer_line("Drop", 10002)});
  ASSERT_TRUE(initialize());
  plat::port_handle_t handle = -1;
  ASSERT_TRUE(table_.open_port(spooler_text("Drop").get(), &handle));

  write_list({printer_line("Keep", 10001), printer_line("Drop", 10002, "###")});
  EXPECT_EQ(port_names(table_), std::vector<std::string>{"Keep"});
  // The handle is an index into port_table and keeps its own copy of the printer, so the reload
  // leaves its name and port unchanged.
  EXPECT_STREQ(port_table[handle].printer.name, "Drop");
  EXPECT_EQ(ntohs(port_table[handle].printer.port), 10002);
  EXPECT_TRUE(table_.close_port(handle));

  // The folder value can still be read, so the reload zeroes master_count before it looks for the
  // file, and no earlier entry survives.
  std::filesystem::rename(machine_.scratch() + "/qlxconf.ini", machine_.scratch() + "/moved.ini");
  EXPECT_TRUE(port_names(table_).empty());
  EXPECT_EQ(master_count, 0);
}

TEST_F(MasterListTest, UnreadableFolderValueKeepsTheLastList) {
  write_list({printer_line("Kept", 10001)});
  ASSERT_TRUE(initialize());
  // Only the registry value goes; the list file stays. The reload then stops before touching
  // master_count, which keeps the old entries.
  plat::reg_key key = 0;
  plat::reg_open_key(plat::HKEY_LOCAL_MACHINE, "SOFTWARE\\DEZ_ID\\IP-QLX\\2.60", plat::KEY_ALL_ACCESS, &key);
  plat::reg_delete_value(key, "Configuration File Directory");
  plat::reg_close_key(key);
  EXPECT_EQ(port_names(table_), std::vector<std::string>{"Kept"});
}

TEST_F(MasterListTest, StartUpNeedsWindowsSocketsOneDotOne) {
  struct row {
    const char* granted;
    BOOL result;
    const char* trace;
  };
  // Version 257 is 1.1 (1 + 1 * 256). The 2.2 row passes because 1.1 is what gets requested; 1.0
  // starts but fails the equality check, and none fails in wsa_startup itself.
  const row rows[] = {
      {"1.1", TRUE, "WinSock version is 257."},
      {"2.2", TRUE, "WinSock version is 257."},
      {"1.0", FALSE, "Incompatible version of WINSOCK detected."},
      {"none", FALSE, "WSAStartup() failed."},
  };
  for (const row& r : rows) {
    set_machine("Winsock Version", r.granted);
    EXPECT_EQ(initialize(), r.result) << r.granted;
    EXPECT_TRUE(traced(r.trace)) << r.granted;
  }
}

TEST_F(MasterListTest, FunctionTableSlots) {
  struct {
    plat::monitor_functions table;
    void* after;
  } block;
  // The fill pattern exposes untouched slots: 3 and 13 must be written as null, while the pointer
  // after the table must keep the pattern.
  std::memset(&block, 0xA5, sizeof block);
  void* const marker = block.after;
  ASSERT_TRUE(InitializeMonitorEx(nullptr, &block.table));
  const plat::monitor_functions& t = block.table;
  EXPECT_EQ(t.enum_ports, &KivEnumPorts);
  EXPECT_EQ(t.open_port, &KivOpenPort);
  EXPECT_EQ(t.slot_3, nullptr);
  EXPECT_EQ(t.start_doc_port, &KivStartDocPort);
  EXPECT_EQ(t.write_port, &KivWritePort);
  EXPECT_EQ(t.read_port, &KivReadPort);
  EXPECT_EQ(t.end_doc_port, &KivEndDocPort);
  EXPECT_EQ(t.close_port, &KivClosePort);
  EXPECT_EQ(t.add_port, &KivAddPort);
  EXPECT_EQ(t.configure_port, &KivConfigurePort);
  EXPECT_EQ(t.delete_port, &KivDeletePort);
  EXPECT_EQ(t.get_printer_data_from_port, &KivGetPrinterDataFromPort);
  EXPECT_EQ(t.slot_13, nullptr);
  EXPECT_EQ(block.after, marker) << "nothing after the 13th slot is written";
}

TEST_F(MasterListTest, LoadAndUnloadTraces) {
  EXPECT_TRUE(traced("DllEntryPoint called for process attach."));
  DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
  EXPECT_TRUE(traced("DllEntryPoint called for process detach."));
}

}  // namespace
