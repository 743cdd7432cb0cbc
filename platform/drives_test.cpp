/*
 * Checks how drive paths and host paths turn into each other, on a real folder tree in a temporary
 * machine. DrivesTest puts one known file on drive C: and compares host_path(), drive_path() and
 * the calls that take drive paths with paths built from that folder's canonical name. The
 * MissingDriveTest cases make their own machines, where a drive or the system folder cannot be
 * had, and expect plain failures. The working folder belongs to the whole process, so tests change
 * it only through a working_folder object, which puts the old one back.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/spooler.h"
#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"
#include "platform/text_file.h"
#include "platform/windows_folders.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// Changes the working folder for the life of the object.
class working_folder {
 public:
  explicit working_folder(const std::string& host) {
    char was[PATH_MAX];
    // When getcwd fails, previous_ stays empty and the destructor leaves the working folder alone.
    if (::getcwd(was, sizeof was) != nullptr) previous_ = was;
    EXPECT_EQ(::chdir(host.c_str()), 0) << host;
  }
  ~working_folder() {
    if (!previous_.empty()) {
      EXPECT_EQ(::chdir(previous_.c_str()), 0);
    }
  }
  // A copy would change the folder back a second time, at the end of its own life.
  working_folder(const working_folder&) = delete;
  working_folder& operator=(const working_folder&) = delete;

 private:
  std::string previous_;
};

// A machine whose drive C: holds Program Files\IP-QLX\qlxconf.ini.
class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The kernel reports the working folder with symbolic links resolved, and the tests compare
    // whole strings, so the expected paths must start from the resolved name too.
    c_ = fs::weakly_canonical(drive_c()).string();
    fs::create_directories(c_ + "/Program Files/IP-QLX");
    // The unnamed stream is closed at the end of the statement, so the byte is in the file before
    // a test starts.
    std::ofstream(c_ + "/Program Files/IP-QLX/qlxconf.ini") << "x";
  }

  testing::temp_machine machine_;
  std::string c_;
};

TEST_F(DrivesTest, DrivePathsMapOntoTheMachineDriveAndTheHost) {
  struct row {
    const char* name;
    const char* path;
    std::string host;  // "@" stands for drive C:'s folder
  };
  // In "C:\PROGRAM FILES\New\x.ini" the first name matches the folder on disk and takes its
  // spelling, while "New" and "x.ini" match nothing and keep theirs. The "etc\passwd" row must end
  // inside the drive's folder, not at the host's file.
  const row rows[] = {
      {"exact", "C:\\Program Files\\IP-QLX\\qlxconf.ini", "@/Program Files/IP-QLX/qlxconf.ini"},
      {"any letter case, slashes", "c:/program files/ip-qlx/QLXCONF.INI", "@/Program Files/IP-QLX/qlxconf.ini"},
      {"missing name kept as given", "C:\\PROGRAM FILES\\New\\x.ini", "@/Program Files/New/x.ini"},
      {"dot and dot-dot", "C:\\Program Files\\.\\..\\Windows", "@/Windows"},
      {"dot-dot stops at the root", "C:\\..\\..\\etc\\passwd", "@/etc/passwd"},
      {"doubled separator", "C:\\Program Files\\\\IP-QLX", "@/Program Files/IP-QLX"},
      {"drive root", "C:\\", "@"},
      {"trailing separator", "C:\\Program Files\\", "@/Program Files"},
      {"host drive", "Z:\\tmp", "/tmp"},
      {"host drive root", "z:\\", "/"},
      {"dot-dot stops at the host's root", "Z:\\..\\..\\tmp", "/tmp"},
      {"host path kept", "/tmp/x\\qlxconf.ini", "/tmp/x/qlxconf.ini"},
      {"no such drive", "D:\\x", ""},
      {"empty", "", ""},
  };
  for (const row& r : rows) {
    std::string expected = r.host;
    // c_ is known only at run time: "@/Windows" becomes c_ + "/Windows", and "@" alone becomes c_.
    // The test for empty comes first because two rows expect no path.
    if (!expected.empty() && expected[0] == '@') expected = c_ + expected.substr(1);
    EXPECT_EQ(host_path(r.path), expected) << r.name;
  }
}

TEST_F(DrivesTest, HostPathsShowAsDrivePaths) {
  struct row {
    const char* name;
    std::string host;  // "@" stands for drive C:'s folder
    const char* drive;
  };
  const row rows[] = {
      {"drive root", "@", "C:\\"},
      {"on drive C:", "@/Program Files/IP-QLX", "C:\\Program Files\\IP-QLX"},
      {"trailing separator", "@/Program Files/", "C:\\Program Files"},
      {"host folder", "/tmp", "Z:\\tmp"},
      {"host root", "/", "Z:\\"},
      {"beside drive C:", "@/../registry.db", ""},
  };
  for (const row& r : rows) {
    std::string host = r.host;
    if (host[0] == '@') host = c_ + host.substr(1);
    std::string expected = r.drive;
    // This row's answer depends on where the machine folder lies. registry.db is beside the
    // drive's folder, not in it, so it shows on Z: with its whole host path.
    if (expected.empty()) expected = "Z:" + (fs::path(c_).parent_path() / "registry.db").string();
    // Starts after the drive letter and colon; rows that are drive paths already have no '/' to
    // change.
    std::replace(expected.begin() + 2, expected.end(), '/', '\\');
    EXPECT_EQ(drive_path(host), expected) << r.name;
    // The way back cannot give the row's own text, since a trailing separator and ".." are lost in
    // the drive path; the host path is brought to the same form first.
    std::string same = fs::weakly_canonical(host).string();
    // The size test keeps the host root "/" from becoming empty.
    if (same.size() > 1 && same.back() == '/') same.pop_back();
    EXPECT_EQ(host_path(expected), same) << r.name << ": back again";
  }
}

TEST_F(DrivesTest, RelativePathsFollowTheCurrentFolder) {
  {
    working_folder here(c_ + "/Program Files/IP-QLX");
    EXPECT_EQ(current_directory(), "C:\\Program Files\\IP-QLX");
    EXPECT_EQ(host_path("QLXCONF.ini"), c_ + "/Program Files/IP-QLX/qlxconf.ini");
    // Two ".." climb from IP-QLX to the root of C:, the third changes nothing, and Windows is then
    // added there.
    EXPECT_EQ(host_path("..\\..\\..\\Windows"), c_ + "/Windows");
    EXPECT_EQ(host_path("\\Windows"), c_ + "/Windows");
    EXPECT_EQ(host_path("C:qlxconf.ini"), c_ + "/Program Files/IP-QLX/qlxconf.ini");
    EXPECT_EQ(host_path("Z:tmp"), "/tmp") << "another drive's relative path starts at its root";
  }
  {
    // From here the current drive is Z:, so "tmp" starts at the host's root and "C:Windows" at the
    // root of C:.
    working_folder here("/");
    EXPECT_EQ(current_directory(), "Z:\\");
    EXPECT_EQ(host_path("tmp"), "/tmp");
    EXPECT_EQ(host_path("C:Windows"), c_ + "/Windows");
  }
}

TEST_F(DrivesTest, FileCallsTakeDrivePaths) {
  EXPECT_TRUE(path_exists("C:\\program files\\ip-qlx\\QlxConf.ini"));
  EXPECT_FALSE(path_exists("C:\\Program Files\\IP-QLX\\missing.ini"));
  EXPECT_FALSE(path_exists("D:\\Program Files"));
  // The order of entries is not promised; comparing whole lists works because the folder holds a
  // single file.
  EXPECT_EQ(folder_entries("c:\\PROGRAM FILES\\ip-qlx"), std::vector<std::string>{"qlxconf.ini"});
  EXPECT_TRUE(folder_entries("C:\\missing").empty());

  text_file file;
  ASSERT_TRUE(file.open("C:\\PROGRAM FILES\\IP-QLX\\QLXCONF.INI", text_file::mode::replace));
  EXPECT_TRUE(file.write("new\n"));
  ASSERT_TRUE(file.commit());
  // Read through the host path, so a second file made under the upper-case name would leave the
  // old "x" here. The "\n" written above is expected as "\r\n" in the file.
  EXPECT_EQ(testing::read_whole_file(c_ + "/Program Files/IP-QLX/qlxconf.ini"), "new\r\n")
      << "the existing file is the one replaced";
  EXPECT_FALSE(file.open("D:\\qlxconf.ini", text_file::mode::read));
}

TEST_F(DrivesTest, TheWindowsFoldersAreDrivePathsMadeOnDriveC) {
  EXPECT_EQ(windows_folder(), "C:\\Windows");
  EXPECT_EQ(system_folder(), "C:\\Windows\\System32");
  // SetUp() makes no Windows folder, so this looks only after the two calls above.
  EXPECT_TRUE(fs::is_directory(c_ + "/Windows/System32"));
}

// A drive the machine does not have, and drive C: when its folder cannot be
// made (a file is where it goes), hold no path: every call on them fails as
// for a missing path and nothing is made anywhere, least of all in the
// current folder (on the host drive) or at the host's root.
TEST(MissingDriveTest, PathsOnADriveTheMachineLacksAreNotFound) {
  struct row {
    const char* name;
    const char* drive;
    bool c_folder_blocked;
  };
  const row rows[] = {
      {"unknown drive letter", "D:", false},
      {"drive C: without its folder", "C:", true},
  };
  for (const row& r : rows) {
    testing::temp_machine machine;
    const std::string blocker = machine.root() + "/C";
    // Must be there before the first path call, which could otherwise make the folder.
    if (r.c_folder_blocked) std::ofstream(blocker) << "not a folder";
    // An empty working folder: a path wrongly taken as relative could leave something in it, which
    // the last check of the loop would see.
    const std::string here = machine.scratch() + "/here";
    fs::create_directories(here);
    // Declared after the machine, so it is destroyed first and the process has left the folder by
    // the time the machine goes.
    working_folder inside(here);
    const std::string drive = r.drive;
    // The three forms are a full path, a path relative to the drive ("D:Program Files") and the
    // drive's root.
    for (const std::string& path : {drive + "\\Program Files\\IP-QLX", drive + "Program Files", drive + "\\"}) {
      EXPECT_EQ(host_path(path), "") << r.name << ": " << path;
      EXPECT_FALSE(path_exists(path)) << r.name << ": " << path;
      EXPECT_TRUE(folder_entries(path).empty()) << r.name << ": " << path;
    }
    text_file file;
    EXPECT_FALSE(file.open(drive + "\\Program Files\\qlxconf.ini", text_file::mode::append)) << r.name;
    EXPECT_EQ(file.error(), ENOENT) << r.name;
    EXPECT_FALSE(file.open(drive + "\\qlxconf.ini", text_file::mode::replace)) << r.name;
    // Cleared so that a code left by an earlier call cannot satisfy the check below.
    set_last_error(0);
    EXPECT_FALSE(spawn_and_wait(drive + "\\Program Files\\IP-QLX\\Korrin", {}, nullptr)) << r.name;
    EXPECT_EQ(get_last_error(), ERROR_PATH_NOT_FOUND) << r.name;
    set_last_error(0);
    // The program is given as a host path, so the missing drive comes in only through the working
    // folder.
    EXPECT_FALSE(spawn_no_wait("/bin/true", {"true"}, drive + "\\Program Files")) << r.name;
    EXPECT_EQ(get_last_error(), ERROR_PATH_NOT_FOUND) << r.name << ": a working folder there";
    if (r.c_folder_blocked) {
      EXPECT_EQ(windows_folder(), "") << r.name;
      EXPECT_EQ(system_folder(), "") << r.name;
      EXPECT_TRUE(fs::is_regular_file(blocker)) << r.name;
    }
    EXPECT_TRUE(fs::is_empty(here)) << r.name;
  }
}

// Without a system folder the spooler has no library to load: a monitor's
// library is not looked for at the root of the current drive instead.
TEST(MissingDriveTest, WithoutASystemFolderNoMonitorLibraryIsLoaded) {
  testing::temp_machine machine;
  const std::string c = drive_c();
  // Blocks only the Windows folder; drive C: itself still works in this test.
  std::ofstream(c + "/Windows") << "not a folder";
  const char* library = "libfake_monitor.so";
  // Puts the library just where an empty system folder followed by "\libfake_monitor.so" would
  // lead, so a wrong lookup would find it.
  fs::copy_file(testing::lib_dir() + "/" + library, c + "/" + library);
  working_folder inside(c);
  // If the current drive were not C:, the copy would not lie at its root and the test would prove
  // nothing.
  ASSERT_EQ(current_directory(), "C:\\");
  const monitor_info_2 info{const_cast<char*>("Fake Monitor"), const_cast<char*>("Windows NT x86"),
                            const_cast<char*>(library)};
  set_last_error(0);
  EXPECT_EQ(add_monitor(nullptr, 2, &info), FALSE);
  EXPECT_EQ(get_last_error(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
}  // namespace plat
