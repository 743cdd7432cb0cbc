// uninst run as the product runs it: a program of its own, given the install
// log in one argument.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/install_log.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/testing/program.h"
#include "platform/testing/registry_key.h"
#include "platform/testing/temp_machine.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::key_exists;
using plat::testing::program_result;
using plat::testing::run_program;
using plat::testing::temp_machine;

// The log lists KEY as a whole key but only single values under VALUE_KEY, so that second key has
// to outlive a run together with the value the log leaves out.
constexpr const char* KEY = "SOFTWARE\\Uninst Test\\Made";
constexpr const char* VALUE_KEY = "SOFTWARE\\Uninst Test\\Kept";

std::string uninst() { return plat::testing::bin_dir() + "/uninst"; }

// The argument travels as one element of the vector, with its quotes and the space of "Program
// Files" inside it.
program_result run_uninst(const std::string& argument) { return run_program({uninst(), argument}); }

// Binary mode writes the text byte for byte, so the "\r\n" of a log's lines arrives as given. An
// existing file is replaced.
void put(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The stored size counts the terminating zero, hence the + 1. A failed ASSERT leaves only this
// helper, not the test that called it.
void set_text(const char* key_path, const char* name, const char* text) {
  plat::reg_key key = 0;
  ASSERT_EQ(plat::reg_create_key(plat::HKEY_LOCAL_MACHINE, key_path, plat::KEY_ALL_ACCESS, &key, nullptr), 0);
  EXPECT_EQ(plat::reg_set_value(key, name, plat::REG_SZ, reinterpret_cast<const BYTE*>(text),
                                static_cast<DWORD>(std::strlen(text) + 1)),
            0);
  plat::reg_close_key(key);
}

// Asks for the size alone, passing no buffer for the data. A key that cannot be opened counts as a
// missing value, and an empty name asks for the key's default value.
bool value_exists(const char* key_path, const char* name) {
  plat::reg_key key = 0;
  if (plat::reg_open_key(plat::HKEY_LOCAL_MACHINE, key_path, plat::KEY_READ, &key) != 0) return false;
  DWORD size = 0;
  const bool found = plat::reg_query_value(key, name, nullptr, nullptr, &size) == 0;
  plat::reg_close_key(key);
  return found;
}

// An installation made by hand in the machine, and its log.
class UninstTest : public ::testing::Test {
 protected:
  // Builds the files and registry values in the machine but writes no log, so a test can still
  // change entries_ before it calls write_log().
  void SetUp() override {
    folder_ = machine_.scratch() + "/Program Files";
    app_ = folder_ + "/IP-QLX";
    fs::create_directories(app_ + "/data");
    put(app_ + "/Korrin", "program");
    put(app_ + "/data/units.txt", "list");
    put(app_ + "/with space.dll", "library");
    set_text(KEY, "Path", app_.c_str());
    set_text(VALUE_KEY, "Ours", "1");
    set_text(VALUE_KEY, "Theirs", "2");
    set_text(VALUE_KEY, "", "default");
    log_ = app_ + "/IP-QLX.isu";
    // The order is that of an installation, outer folders before inner ones, so that going
    // backwards meets data before app_ and app_ before folder_. Some entries name things that
    // SetUp never makes; a run has to pass over them without counting them as left behind.
    entries_ = {
        {install_log::kind::folder, folder_, {}},
        {install_log::kind::folder, app_, {}},
        {install_log::kind::folder, app_ + "/data", {}},
        {install_log::kind::file, app_ + "/Korrin", {}},
        {install_log::kind::file, app_ + "/data/units.txt", {}},
        {install_log::kind::file, app_ + "/with space.dll", {}},
        {install_log::kind::file, app_ + "/never made", {}},
        {install_log::kind::key, KEY, {}},
        {install_log::kind::key, "SOFTWARE\\Uninst Test\\Never Made", {}},
        {install_log::kind::value, VALUE_KEY, "Ours"},
        {install_log::kind::value, VALUE_KEY, ""},
        {install_log::kind::value, VALUE_KEY, "Never Written"},
        {install_log::kind::value, "SOFTWARE\\Uninst Test\\No Key", "Ours"},
    };
  }

  void write_log() { put(log_, install_log::text_of(entries_)); }

  // A folder goes only when it is empty, so the absence of folder_ also proves that the program
  // files and the log inside it are gone. The last two checks guard the other side: what the log
  // does not list must survive.
  void expect_all_gone() {
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_FALSE(key_exists(KEY));
    EXPECT_FALSE(value_exists(VALUE_KEY, "Ours"));
    EXPECT_FALSE(value_exists(VALUE_KEY, ""));
    EXPECT_TRUE(value_exists(VALUE_KEY, "Theirs")) << "a value not listed stays";
    EXPECT_TRUE(fs::exists(machine_.scratch())) << "a folder not listed stays";
  }

  // Constructed with the fixture, before SetUp runs, which needs its scratch folder at once.
  temp_machine machine_;
  std::string folder_, app_, log_;
  std::vector<install_log::entry> entries_;
};

TEST_F(UninstTest, RemovesEverythingListedWithTheQuotedArgument) {
  write_log();
  // Pins the first line as literal text: 24 characters and "\r\n" make 26. Without this, a changed
  // header would pass unnoticed, since the writer and the reader could change together.
  ASSERT_EQ(install_log::text_of(entries_).substr(0, 26), "IP-Quillon install log 1\r\n");
  const program_result result = run_uninst("-f\"" + log_ + "\"");
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  expect_all_gone();
  // Reverse order, folders last and innermost first; entries already gone
  // are not reported.
  const std::string expected = "removed value " + std::string(VALUE_KEY) + "|\n" +
                               "removed value " + VALUE_KEY + "|Ours\n" +
                               "removed key " + KEY + "\n" +
                               "removed file " + app_ + "/with space.dll\n" +
                               "removed file " + app_ + "/data/units.txt\n" +
                               "removed file " + app_ + "/Korrin\n" +
                               "removed install log " + log_ + "\n" +
                               "removed folder " + app_ + "/data\n" +
                               "removed folder " + app_ + "\n" +
                               "removed folder " + folder_ + "\n";
  // The log's own line comes before the folders because the log lies in app_, which cannot become
  // empty while it is there. The default value shows as a bar with no name after it.
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, "");
}

TEST_F(UninstTest, TakesTheArgumentWithoutQuotesAndAFirstLineOfLfOnly) {
  std::string text = install_log::text_of(entries_);
  // Erases the first '\r' only, so the header ends in "\n" while the entries after it keep "\r\n".
  text.erase(text.find('\r'), 1);
  put(log_, text);
  const program_result result = run_uninst("-f" + log_);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  expect_all_gone();
}

// The installation lists drive paths of the machine; logs of earlier
// versions listed host paths. Both go, and so does a log named by either.
TEST_F(UninstTest, DrivePathsAndHostPathsAreBothRemoved) {
  // drive_c() gives the host folder behind C:, so the test makes and checks the files by host path
  // while the log names them by drive path. The last entry is a host path to the file SetUp made;
  // its folder is not listed here and is not expected to go.
  const std::string c = plat::drive_c();
  fs::create_directories(c + "/Program Files/IP-QLX");
  put(c + "/Program Files/IP-QLX/Korrin", "program");
  put(c + "/Program Files/IP-QLX/IP-QLX.isu",
      install_log::text_of({{install_log::kind::folder, "C:\\Program Files", {}},
                            {install_log::kind::folder, "C:\\Program Files\\IP-QLX", {}},
                            {install_log::kind::file, "C:\\Program Files\\IP-QLX\\Korrin", {}},
                            {install_log::kind::file, app_ + "/Korrin", {}}}));
  const program_result result = run_uninst("-f\"C:\\Program Files\\IP-QLX\\IP-QLX.isu\"");
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_FALSE(fs::exists(c + "/Program Files"));
  EXPECT_FALSE(fs::exists(app_ + "/Korrin"));
  // The report repeats the path as the log spells it, not the host path it stands for.
  EXPECT_NE(result.out.find("removed file C:\\Program Files\\IP-QLX\\Korrin\n"), std::string::npos) << result.out;
}

TEST_F(UninstTest, SecondRunFindsNothingLeftToDo) {
  write_log();
  // The first run removes log_ itself, so the second needs a copy, kept outside the folders that
  // are removed.
  const std::string copy = machine_.scratch() + "/copy.isu";
  fs::copy_file(log_, copy);
  ASSERT_EQ(run_uninst("-f\"" + log_ + "\"").exit_code, 0);
  const program_result again = run_uninst("-f\"" + copy + "\"");
  EXPECT_EQ(again.exit_code, 0) << again.err;
  // Only the log is reported, since entries already gone produce no line.
  EXPECT_EQ(again.out, "removed install log " + copy + "\n");
}

TEST_F(UninstTest, FolderWithSomethingUnlistedStaysAndSaysSo) {
  write_log();
  // This one unlisted file keeps data from becoming empty, and through it app_ and folder_ as
  // well. The exit code is therefore 1, yet the log goes, because leftover folders alone do not
  // hold it back.
  put(app_ + "/data/user notes.txt", "mine");
  const program_result result = run_uninst("-f\"" + log_ + "\"");
  EXPECT_EQ(result.exit_code, 1) << result.out;
  EXPECT_TRUE(fs::exists(app_ + "/data/user notes.txt"));
  EXPECT_FALSE(fs::exists(app_ + "/Korrin"));
  EXPECT_FALSE(fs::exists(log_)) << "everything but folders went";
  EXPECT_FALSE(key_exists(KEY));
  EXPECT_NE(result.err.find("folder " + app_ + "/data"), std::string::npos) << result.err;
}

TEST_F(UninstTest, LogStaysWhileAFileCannotBeRemoved) {
  // A "file" that is a folder cannot go as a file.
  fs::create_directories(app_ + "/plugins");
  // Added last, this entry is the first one tried in reverse order. That the other files and the
  // key still go shows that a failure does not end the run.
  entries_.push_back({install_log::kind::file, app_ + "/plugins", {}});
  write_log();
  const program_result result = run_uninst("-f\"" + log_ + "\"");
  EXPECT_EQ(result.exit_code, 1) << result.out;
  EXPECT_TRUE(fs::exists(log_));
  EXPECT_TRUE(fs::is_directory(app_ + "/plugins"));
  // data is emptied and goes, while app_ still holds both the log and plugins.
  EXPECT_FALSE(fs::exists(app_ + "/data")) << "folders emptied go";
  EXPECT_NE(result.err.find("file " + app_ + "/plugins"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(app_ + "/Korrin")) << "the rest is removed all the same";
  EXPECT_FALSE(key_exists(KEY));
}

TEST_F(UninstTest, BadArgumentsAndUnreadableLogsChangeNothing) {
  write_log();
  const std::string missing = machine_.scratch() + "/missing.isu";
  const std::string not_a_log = machine_.scratch() + "/other.isu";
  // Names a file that exists but has no header line, so acting on it would be visible.
  put(not_a_log, "file " + app_ + "/Korrin\r\n");
  struct row {
    std::string log_text;  // written to a log of its own when not empty
    std::vector<std::string> arguments;
  };
  // The rows cover a wrong number of arguments, malformed ones, and paths that lead to no log.
  // With -f and one quote, the argument has the 3 characters required, but its path is a single
  // quote that opens and cannot also close. With -f and two quotes the pair matches, and the path
  // is refused because nothing is left between them.
  std::vector<row> rows = {
      {"", {}},
      {"", {"-f\"" + log_ + "\"", "extra"}},
      {"", {"-f"}},
      {"", {"-f\"\""}},
      {"", {"-f\""}},
      {"", {"-f\"" + log_}},
      {"", {"-f" + log_ + "\""}},
      {"", {"-x\"" + log_ + "\""}},
      {"", {log_}},
      {"", {"-f\"" + missing + "\""}},
      {"", {"-f\"" + machine_.scratch() + "\""}},
      {"", {"-f\"" + not_a_log + "\""}},
  };
  const std::string header = "IP-Quillon install log 1\r\n";
  // The first six bodies put a good entry for Korrin before the broken line. A program that
  // removed things while still reading would delete Korrin before it met the error, so these rows
  // show that the whole log is checked first. The last two are wrapped in std::string because all
  // elements of the braced list must have one type.
  for (const std::string& body :
       {"file " + app_ + "/Korrin\r\nfolder\r\n", "file " + app_ + "/Korrin\r\nlink " + app_ + "/Korrin\r\n",
        "file " + app_ + "/Korrin\r\nvalue " + KEY + "\r\n", "file " + app_ + "/Korrin\r\nkey \\\r\n",
        "file " + app_ + "/Korrin\r\nkey SOFTWARE\\\r\n", "file " + app_ + "/Korrin\r\nvalue |Path\r\n",
        std::string("file Korrin\r\n"), std::string("IP-Quillon install log 2\r\n")}) {
    rows.push_back({header + body, {}});
  }
  // Here the entry is good and only the number in the header differs, which is enough to refuse
  // the log.
  rows.push_back({"IP-Quillon install log 2\r\nfile " + app_ + "/Korrin\r\n", {}});
  int index = 0;
  for (row& r : rows) {
    // A row with text gets a file of its own and its argument is filled in here, which is why the
    // loop takes rows by non-const reference.
    if (!r.log_text.empty()) {
      const std::string path = machine_.scratch() + "/bad" + std::to_string(index++) + ".isu";
      put(path, r.log_text);
      r.arguments = {"-f\"" + path + "\""};
    }
    std::vector<std::string> argv = {uninst()};
    argv.insert(argv.end(), r.arguments.begin(), r.arguments.end());
    const program_result result = run_program(argv);
    // A row may have no arguments at all, and then there is no first element to show.
    const std::string shown = r.arguments.empty() ? "(none)" : r.arguments[0];
    EXPECT_EQ(result.exit_code, 2) << shown << "\n" << r.log_text;
    EXPECT_EQ(result.out, "") << shown;
    EXPECT_FALSE(result.err.empty()) << shown;
    // All rows share one installation, so the loop stops at the first loss; later rows would prove
    // nothing once Korrin or the key is gone.
    ASSERT_TRUE(fs::exists(app_ + "/Korrin")) << shown;
    ASSERT_TRUE(key_exists(KEY)) << shown;
  }
  // Several rows name this good log in a malformed argument, and none of them may have used it.
  EXPECT_TRUE(fs::exists(log_));
}

}  // namespace
