/*
 * Starts real shells and scripts through spawn_and_wait and spawn_no_wait and checks exit codes,
 * arguments, last errors, drive paths and the reaping of children. The programs report what they
 * were given by writing files into a temporary machine's scratch folder, which the tests then
 * read. What happens after spawn_no_wait is seen by polling, for the files its programs create and
 * for zombies listed in /proc.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"

namespace plat {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_whole_file;

constexpr const char* SH = "/bin/sh";

// Polls for at most 1000 times 5 ms, about 5 seconds. It sees only that the file exists, not that
// its writer has finished.
bool wait_for_file(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Children of this process that have ended and not been reaped.
int zombie_children() {
  int count = 0;
  const std::string self = std::to_string(::getpid());
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    std::istringstream stat(read_whole_file(entry.path().string() + "/stat"));
    std::string pid, name, state, parent;
    // The name is in parentheses and may hold spaces; ours do not.
    if (!(stat >> pid >> name >> state >> parent)) continue;
    // A line such as "4242 (sh) Z 4200" counts when this process is 4200: the child has ended but
    // nobody has waited for it.
    if (parent == self && state == "Z") ++count;
  }
  return count;
}

TEST(ProcessTest, ExitCodesComeBack) {
  struct row {
    const char* script;
    DWORD code;
  };
  // 255 is the largest code an exit status can carry. In the last row the shell kills itself, so
  // the result is 128 + 9 = 137 by way of the signal branch.
  for (const row& r : {row{"exit 0", 0}, row{"exit 7", 7}, row{"exit 255", 255}, row{"kill -9 $$", 128 + 9}}) {
    // A value no row expects, so a code that was never written shows up as a failure.
    DWORD code = 12345;
    ASSERT_TRUE(spawn_and_wait(SH, {"sh", "-c", r.script}, &code)) << r.script;
    EXPECT_EQ(code, r.code) << r.script;
  }
  EXPECT_TRUE(spawn_and_wait(SH, {"sh", "-c", "exit 3"}, nullptr));
}

TEST(ProcessTest, ArgumentsArriveAsGiven) {
  testing::temp_machine machine;
  const std::string out = machine.scratch() + "/args";
  DWORD code = 1;
  // After -c and the script, sh takes the next argument as $0 and the one after it as $1, so out
  // is both the file written to and part of "$@". printf repeats its format for each argument,
  // which makes the empty one appear as "||".
  ASSERT_TRUE(spawn_and_wait(SH, {"sh", "-c", "printf '%s|' \"$0\" \"$@\" > \"$1\"", "name zero", out, "a b", "",
                                  "-f\"C:/x y.isu\""},
                             &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(read_whole_file(out), "name zero|" + out + "|a b||-f\"C:/x y.isu\"|");
}

TEST(ProcessTest, EmptyArgumentsGiveThePathAsTheName) {
  testing::temp_machine machine;
  const std::string script = machine.scratch() + "/name.sh";
  const std::string out = machine.scratch() + "/name";
  // The temporary stream closes the file at the end of the statement. Running a file still open
  // for writing fails with ETXTBSY.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$0\" > '" << out << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  DWORD code = 1;
  ASSERT_TRUE(spawn_and_wait(script, {}, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(read_whole_file(out), script);
}

TEST(ProcessTest, ProgramsThatCannotStartAreRefused) {
  testing::temp_machine machine;
  const std::string plain = machine.scratch() + "/plain.txt";
  std::ofstream(plain) << "not a program\n";
  // Without an execute bit exec fails with EACCES, even for root.
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  const std::string garbage = machine.scratch() + "/garbage";
  std::ofstream(garbage) << "\x01\x02\x03 no program either\n";
  // Executable but of no known format, so exec gives ENOEXEC, which becomes 193.
  fs::permissions(garbage, fs::perms::owner_all);
  struct row {
    std::string path;
    DWORD error;
  };
  const std::vector<row> rows = {
      {machine.scratch() + "/missing", ERROR_FILE_NOT_FOUND},
      {machine.scratch() + "/no/such/folder/program", ERROR_FILE_NOT_FOUND},
      {"", ERROR_FILE_NOT_FOUND},
      {plain, ERROR_ACCESS_DENIED},
      {machine.scratch(), ERROR_ACCESS_DENIED},
      {garbage, 193},
  };
  for (const row& r : rows) {
    // Cleared before each call, so an error left by the previous one cannot pass for this one's.
    set_last_error(0);
    DWORD code = 4321;
    EXPECT_FALSE(spawn_and_wait(r.path, {"x"}, &code)) << r.path;
    EXPECT_EQ(get_last_error(), r.error) << r.path;
    EXPECT_EQ(code, 4321u) << "untouched for " << r.path;
    set_last_error(0);
    EXPECT_FALSE(spawn_no_wait(r.path, {"x"})) << r.path;
    EXPECT_EQ(get_last_error(), r.error) << r.path;
  }
}

// A program of the machine (on drive C:) takes drive paths; a program of the
// host gets them as host paths. Either starts in the working folder given as
// a drive path.
TEST(ProcessTest, DrivePathsReachHostProgramsAsHostPaths) {
  testing::temp_machine machine;
  const std::string c = drive_c();
  fs::create_directories(c + "/Program Files/IP-QLX");
  fs::create_directories(c + "/Windows");
  // A real shell on drive C:, so the same script runs once as a program of the machine and once as
  // one of the host.
  fs::copy_file(SH, c + "/Windows/sh");
  const std::string out = machine.scratch() + "/seen";
  const std::string script = "printf '%s|%s|%s' \"$PWD\" \"$1\" \"$2\" > \"$3\"";
  struct row {
    const char* name;
    std::string program;
    std::string expected;
  };
  // Only $1 differs: the host's shell gets the host path of C:\WINDOWS, the machine's shell gets
  // it unchanged. The -f argument merely contains a drive path, so it stays as it is in both rows.
  // The folders are found although their case differs from that on disk.
  const row rows[] = {
      {"host program", SH, c + "/Program Files/IP-QLX|" + c + "/Windows|-f\"C:\\x\""},
      {"machine program", "C:\\Windows\\sh", c + "/Program Files/IP-QLX|C:\\WINDOWS|-f\"C:\\x\""},
  };
  for (const row& r : rows) {
    DWORD code = 1;
    ASSERT_TRUE(spawn_and_wait(r.program, {"sh", "-c", script, "sh", "C:\\WINDOWS", "-f\"C:\\x\"", out}, &code,
                               "c:\\program files\\ip-qlx"))
        << r.name;
    EXPECT_EQ(code, 0u) << r.name;
    EXPECT_EQ(read_whole_file(out), r.expected) << r.name;
  }
  set_last_error(0);
  // Drive C: exists, so the folder has a host path and it is the change of folder that fails, with
  // ENOENT. ERROR_PATH_NOT_FOUND is for a drive the machine does not have.
  EXPECT_FALSE(spawn_no_wait(SH, {"sh"}, "C:\\no such folder"));
  EXPECT_EQ(get_last_error(), ERROR_FILE_NOT_FOUND);
}

TEST(ProcessTest, NoWaitReturnsAtOnceAndLeavesNoZombies) {
  testing::temp_machine machine;
  const std::string gate = machine.scratch() + "/gate";
  const std::vector<std::string> done = {machine.scratch() + "/done0", machine.scratch() + "/done1",
                                         machine.scratch() + "/done2"};
  // The programs wait for the gate, so a spawn that waited would not return.
  for (const std::string& path : done) {
    ASSERT_TRUE(spawn_no_wait(SH, {"sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done; : > \"$2\"", "sh",
                                   gate, path}));
  }
  // The gate is still closed, so no program can have got past its loop.
  for (const std::string& path : done) EXPECT_FALSE(fs::exists(path));
  std::ofstream(gate).close();
  for (const std::string& path : done) ASSERT_TRUE(wait_for_file(path)) << path;
  // Starts at -1 so that the loop looks at least once. A program creates its file before it exits
  // and is reaped by a detached thread after that, so zombies may show briefly; the loop allows
  // about 5 seconds.
  int zombies = -1;
  for (int i = 0; i < 500 && zombies != 0; ++i) {
    std::this_thread::sleep_for(10ms);
    zombies = zombie_children();
  }
  EXPECT_EQ(zombies, 0);
}

}  // namespace
}  // namespace plat
