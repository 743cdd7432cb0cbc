// Runs the qreg program against a throw-away machine and checks its output,
// its exit codes and what it leaves in the registry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/testing/env_guard.h"
#include "platform/testing/program.h"
#include "platform/testing/small_filesystem.h"
#include "platform/testing/temp_machine.h"

// Each test starts the real qreg program as a child process on a temporary machine and compares
// exit code, standard output and standard error with fixed expectations. The helper qreg() runs
// one command and waits for it, while stored() opens the registry from the test process itself, so
// written bytes are checked without relying on qreg's own read command. Both sides see the same
// registry because the child is handed this process's environment. POSIX leaves the declaration of
// environ to the program, hence this line.
extern char** environ;

namespace {

using bytes = std::vector<BYTE>;
using plat::testing::read_whole_file;

// An exit code of -1 remains when the program could not be started; a finished child gives zero or
// more.
struct outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Output goes to files rather than pipes, so a child that prints a lot cannot block while the test
// waits for it to end.
outcome qreg(const plat::testing::temp_machine& machine, const std::vector<std::string>& args) {
  const std::string program = plat::testing::bin_dir() + "/qreg";
  const std::string out_file = machine.scratch() + "/out";
  const std::string err_file = machine.scratch() + "/err";
  // Holds pointers into program and args, which both outlive the spawn. The casts are there
  // because posix_spawn takes non-const char pointers, and the list must end with a null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Each run on a machine reuses the same two files, so O_TRUNC is what keeps an earlier command's
  // output out of this result.
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  outcome result;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return result;
  }
  int status = 0;
  // The files are read after the child has ended, when its output is complete.
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status, so it is reported as shells do: 128 plus the
  // signal, for example 139 for signal 11. That cannot match the 0, 1 or 2 the tests expect.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_whole_file(out_file);
  result.err = read_whole_file(err_file);
  return result;
}

// Returns the raw bytes and sets the type. Any failure, including a value longer than the 64-byte
// buffer, gives the bytes de ad, which no case here expects, so the comparison fails instead of
// passing by chance.
bytes stored(const char* path, const char* name, DWORD* type) {
  plat::reg_key key = 0;
  if (plat::reg_open_key(plat::HKEY_LOCAL_MACHINE, path, plat::KEY_READ, &key) != 0) return {0xde, 0xad};
  bytes data(64);
  auto size = static_cast<DWORD>(data.size());
  const LONG rc = plat::reg_query_value(key, name, type, data.data(), &size);
  plat::reg_close_key(key);
  if (rc != 0) return {0xde, 0xad};
  data.resize(size);
  return data;
}

// Each case is checked through qreg's own read command and then through stored(), so a matching
// pair of mistakes in writing and reading would still show up in the bytes.
TEST(Qreg, WritesValuesOfEachTypeAndReadsThemBack) {
  plat::testing::temp_machine machine;
  struct written {
    std::vector<std::string> write;  // after "write KEY NAME"
    // Includes the newline that the read command adds, so an empty text reads back as "\n".
    std::string read_back;
    DWORD type;
    bytes data;
  };
  const std::vector<written> cases = {
      {{"hello world"}, "hello world\n", plat::REG_SZ, {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', 0}},
      {{"--type", "sz", ""}, "\n", plat::REG_SZ, {0}},
      {{"--type", "dword", "42"}, "42\n", plat::REG_DWORD, {42, 0, 0, 0}},
      {{"--type=dword", "0x12345678"}, "305419896\n", plat::REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
      {{"--type", "dword", "4294967295"}, "4294967295\n", plat::REG_DWORD, {0xff, 0xff, 0xff, 0xff}},
      {{"--type", "binary", "01 02 ff"}, "01 02 ff\n", plat::REG_BINARY, {0x01, 0x02, 0xff}},
      {{"--type", "binary", "00A0"}, "00 a0\n", plat::REG_BINARY, {0x00, 0xa0}},
      {{"--", "--type"}, "--type\n", plat::REG_SZ, {'-', '-', 't', 'y', 'p', 'e', 0}},
  };
  // Gives each case its own value name, so that no case can pass on data left by an earlier one.
  int n = 0;
  for (const written& c : cases) {
    const std::string name = "Value " + std::to_string(n++);
    std::vector<std::string> args = {"write", "Software\\Quillon Test", name};
    args.insert(args.end(), c.write.begin(), c.write.end());
    const outcome wrote = qreg(machine, args);
    EXPECT_EQ(wrote.exit_code, 0) << name << ": " << wrote.err;
    EXPECT_EQ(wrote.out, "");

    const outcome got = qreg(machine, {"read", "Software\\Quillon Test", name});
    EXPECT_EQ(got.exit_code, 0) << name << ": " << got.err;
    EXPECT_EQ(got.out, c.read_back) << name;

    DWORD type = 0;
    EXPECT_EQ(stored("Software\\Quillon Test", name.c_str(), &type), c.data) << name;
    EXPECT_EQ(type, c.type) << name;
  }

  // Writing again replaces the value, type included.
  ASSERT_EQ(qreg(machine, {"write", "Software\\Quillon Test", "Value 0", "--type", "dword", "7"}).exit_code, 0);
  // The upper-case name shows that lookup ignores case. The text "7" shows that the type changed
  // too: the same bytes read as REG_SZ would print the control character 07.
  EXPECT_EQ(qreg(machine, {"read", "Software\\Quillon Test", "VALUE 0"}).out, "7\n");
}

// One value is written under a single spelling of the key and read through five, covering both
// root names, other case and a trailing backslash.
TEST(Qreg, KeyMayCarryTheRootName) {
  plat::testing::temp_machine machine;
  ASSERT_EQ(qreg(machine, {"write", "HKLM\\Software\\A", "x", "one"}).exit_code, 0);
  for (const char* key : {"Software\\A", "HKLM\\Software\\A", "hklm\\software\\a", "HKEY_LOCAL_MACHINE\\Software\\A",
                          "Software\\A\\"}) {
    const outcome got = qreg(machine, {"read", key, "x"});
    EXPECT_EQ(got.exit_code, 0) << key << ": " << got.err;
    EXPECT_EQ(got.out, "one\n") << key;
  }
  // A key merely starting with the root's letters is an ordinary key.
  ASSERT_EQ(qreg(machine, {"write", "HKLMX", "y", "two"}).exit_code, 0);
  plat::reg_key key = 0;
  EXPECT_EQ(plat::reg_open_key(plat::HKEY_LOCAL_MACHINE, "HKLMX", plat::KEY_READ, &key), 0);
  plat::reg_close_key(key);
  // Listed names keep the prefix the user typed, and HKLMX stands beside Software as a key of its
  // own.
  EXPECT_EQ(qreg(machine, {"list", "HKLM"}).out, "HKLM\\HKLMX\\\nHKLM\\Software\\\n");
}

// The order expected is alphabetical without regard to case, not the order of writing. Zeta is
// written first, and plain byte order would also put "Z" before "a", yet "alpha port" must come
// first; the values blob, Count and Driver follow the same rule.
TEST(Qreg, ListsSubkeysThenValues) {
  plat::testing::temp_machine machine;
  const std::string key = "HKLM\\System\\Print Monitors";
  ASSERT_EQ(qreg(machine, {"write", key + "\\Zeta", "a", "1"}).exit_code, 0);
  ASSERT_EQ(qreg(machine, {"write", key + "\\alpha port", "a", "1"}).exit_code, 0);
  ASSERT_EQ(qreg(machine, {"write", key, "Driver", "quillon.dll"}).exit_code, 0);
  ASSERT_EQ(qreg(machine, {"write", key, "Count", "--type", "dword", "26"}).exit_code, 0);
  ASSERT_EQ(qreg(machine, {"write", key, "blob", "--type", "binary", "0a0b"}).exit_code, 0);

  const outcome listed = qreg(machine, {"list", key});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "HKLM\\System\\Print Monitors\\alpha port\\\n"
            "HKLM\\System\\Print Monitors\\Zeta\\\n"
            "  blob  REG_BINARY  0a 0b\n"
            "  Count  REG_DWORD  26 (0x1a)\n"
            "  Driver  REG_SZ  quillon.dll\n");

  // The trailing backslash is dropped before the key is opened, and a key without subkeys lists
  // its values alone.
  const outcome empty = qreg(machine, {"list", key + "\\Zeta\\"});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.out, "  a  REG_SZ  1\n");
}

// Messages are compared whole, so they must name the key as typed, "HKLM\" included, and a missing
// key must be reported as such even when a value was also named.
TEST(Qreg, MissingKeysAndValuesFail) {
  plat::testing::temp_machine machine;
  ASSERT_EQ(qreg(machine, {"write", "Present", "there", "1"}).exit_code, 0);
  struct failing {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<failing> cases = {
      {{"list", "Absent"}, "qreg: no such key: Absent\n"},
      {{"read", "HKLM\\Absent\\Deep", "x"}, "qreg: no such key: HKLM\\Absent\\Deep\n"},
      {{"read", "Present", "gone"}, "qreg: no such value: gone in Present\n"},
      {{"delete", "Absent"}, "qreg: no such key: Absent\n"},
      {{"delete", "Absent", "x"}, "qreg: no such key: Absent\n"},
      {{"delete", "Present", "gone"}, "qreg: no such value: gone in Present\n"},
  };
  for (const failing& c : cases) {
    const outcome got = qreg(machine, c.args);
    EXPECT_EQ(got.exit_code, 1) << c.err;
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.out, "");
  }
  // Reading or listing made nothing.
  EXPECT_EQ(qreg(machine, {"list", "HKLM"}).out, "HKLM\\Present\\\n");
}

// Covers wrong argument counts, unknown words and data that does not fit its type. "0x100000000"
// is one more than 32 bits can hold, and "123" has an odd number of hex digits. Each must exit
// with 2, apart from the 1 of a failed operation.
TEST(Qreg, BadArgumentsShowUsage) {
  plat::testing::temp_machine machine;
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate", "Key"},
      {"list"},
      {"list", "A", "B"},
      {"read", "Key"},
      {"write", "Key", "Value"},
      {"write", "Key", "Value", "data", "more"},
      {"write", "Key", "Value", "--type", "qword", "1"},
      {"write", "Key", "Value", "--type"},
      {"write", "Key", "Value", "--type", "dword", "12x"},
      {"write", "Key", "Value", "--type", "dword", "0x100000000"},
      {"write", "Key", "Value", "--type", "dword", "-1"},
      {"write", "Key", "Value", "--type", "binary", "0g"},
      {"write", "Key", "Value", "--type", "binary", "123"},
      {"delete", "Key", "Value", "extra"},
  };
  for (const auto& args : cases) {
    const outcome got = qreg(machine, args);
    std::string shown;
    for (const std::string& arg : args) shown += arg + " ";
    EXPECT_EQ(got.exit_code, 2) << shown;
    EXPECT_NE(got.err.find("usage: qreg"), std::string::npos) << shown;
  }
  // Nothing was written by a refused command.
  plat::reg_key key = 0;
  // Holds because write converts its data before it creates the key; creating it first would leave
  // an empty "Key" behind.
  EXPECT_EQ(plat::reg_open_key(plat::HKEY_LOCAL_MACHINE, "Key", plat::KEY_READ, &key),
            static_cast<LONG>(plat::ERROR_FILE_NOT_FOUND));
}

TEST(Qreg, DeletesValuesAndKeyTrees) {
  plat::testing::temp_machine machine;
  ASSERT_EQ(qreg(machine, {"write", "Tree\\Branch", "leaf", "x"}).exit_code, 0);
  ASSERT_EQ(qreg(machine, {"write", "Tree", "keep", "x"}).exit_code, 0);
  ASSERT_EQ(qreg(machine, {"write", "Tree", "drop", "x"}).exit_code, 0);

  const outcome dropped = qreg(machine, {"delete", "Tree", "DROP"});
  EXPECT_EQ(dropped.exit_code, 0) << dropped.err;
  // The sibling value and the subkey must survive when one value is deleted, here under a
  // different case.
  EXPECT_EQ(qreg(machine, {"list", "Tree"}).out, "Tree\\Branch\\\n  keep  REG_SZ  x\n");

  const outcome tree = qreg(machine, {"delete", "HKLM\\Tree"});
  EXPECT_EQ(tree.exit_code, 0) << tree.err;
  EXPECT_EQ(qreg(machine, {"read", "Tree\\Branch", "leaf"}).exit_code, 1);
  // The root itself stays and can still be listed, with nothing in it.
  EXPECT_EQ(qreg(machine, {"list", "HKLM"}).out, "");

  // The whole registry is not deleted by naming its root.
  const outcome root = qreg(machine, {"delete", "HKLM"});
  // The refusal counts as a failed operation, so it is 1 and not the 2 of a usage error.
  EXPECT_EQ(root.exit_code, 1);
  EXPECT_NE(root.err.find("qreg: "), std::string::npos);
}

}  // namespace

// The five commands reach the registry through different first calls, yet each must report the
// damage in the same words after the key's name.
TEST(Qreg, AnUnusableRegistryIsToldInWords) {
  plat::testing::temp_machine machine;
  ASSERT_EQ(qreg(machine, {"write", "Key", "x", "1"}).exit_code, 0);
  // The temporary stream is closed at the end of this statement, so the 4096 bytes are in the file
  // before the first command starts. The earlier write made sure there was a registry to
  // overwrite.
  std::ofstream(plat::registry_file(), std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
  const std::vector<std::vector<std::string>> commands = {
      {"read", "Key", "x"}, {"list", "Key"}, {"write", "Key", "x", "2"}, {"delete", "Key"}, {"delete", "Key", "x"}};
  for (const auto& args : commands) {
    const outcome got = qreg(machine, args);
    EXPECT_EQ(got.exit_code, 1) << args[0];
    EXPECT_EQ(got.err, "qreg: Key: the registry file is damaged or locked (error 1011)\n") << args[0];
  }
}

// Puts the registry on a 256 KiB filesystem of its own, and is skipped where that cannot be set
// up.
TEST(Qreg, AFullDiskIsToldInWords) {
  plat::testing::temp_machine machine;
  plat::testing::small_filesystem disk(machine.scratch() + "/disk", 256 * 1024);
  if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
  plat::testing::env_guard env;
  // The child inherits this setting, so its registry lies on the small disk. Its output files stay
  // in machine.scratch(), outside that disk, so the error message can still be captured when the
  // disk is full.
  env.set("QUILLON_ROOT", disk.folder() + "/machine");
  ASSERT_EQ(qreg(machine, {"write", "Key", "small", "1"}).exit_code, 0);
  disk.fill();
  // The 64 KiB value needs room that a filled disk does not have, unlike the one-character value
  // written before.
  const outcome got = qreg(machine, {"write", "Key", "large", std::string(64 * 1024, 'x')});
  EXPECT_EQ(got.exit_code, 1);
  EXPECT_NE(got.err.find("the registry's disk is full (error 112)"), std::string::npos) << got.err;
  // With room again, the registry holds what it held before.
  for (const auto& entry : std::filesystem::directory_iterator(disk.folder())) {
    // Spares the machine folder, which holds the registry under test, and frees the space taken by
    // whatever else lies on the disk.
    if (entry.path().filename() != "machine") std::filesystem::remove(entry.path());
  }
  // "large" must be absent and "small" intact, so a write that ran out of space may leave no
  // partial change.
  EXPECT_EQ(qreg(machine, {"list", "Key"}).out, "  small  REG_SZ  1\n");
}
