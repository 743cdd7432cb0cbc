// The database file under the registry: what reads, restores, many writes
// and killed writers do to it, seen from a connection of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/machine_settings.h"
#include "platform/registry.h"
#include "platform/registry_connection.h"
#include "platform/testing/temp_machine.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

constexpr LONG OK = 0;

// A plain SQLite connection to the registry file, beside the registry's own.
class observer {
 public:
  // Opens the file directly with SQLite, so its reads and writes bypass the registry calls. A
  // failed open is recorded as a test failure, yet the object still exists and later calls on it
  // would fail too.
  explicit observer(const std::string& file) { EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK); }
  ~observer() { sqlite3_close(db_); }
  observer(const observer&) = delete;
  observer& operator=(const observer&) = delete;

  // Changes when another connection commits a change.
  std::int64_t data_version() {
    // SQLite's number can be compared only with earlier ones from the same connection, so a test
    // has to keep one observer alive for both readings.
    sqlite3_stmt* query = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &query, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(query), SQLITE_ROW);
    const std::int64_t version = sqlite3_column_int64(query, 0);
    sqlite3_finalize(query);
    return version;
  }

  void exec(const std::string& sql) { EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

 private:
  sqlite3* db_ = nullptr;
};

// What `stat` tells about a file, compared field by field. A missing file equals another missing
// file, since both keep the defaults.
struct file_state {
  bool exists = false;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const file_state&) const = default;
};

// Lets gtest print both states when a comparison fails.
std::ostream& operator<<(std::ostream& out, const file_state& state) {
  return out << (state.exists ? "" : "missing ") << state.size << " bytes, modified " << state.modified_ns;
}

// Joins seconds and nanoseconds into one number, so two writes within the same second can still
// differ: 5 s and 20 ns become 5000000020. A failed `stat` of any kind reads as a missing file.
file_state state_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return {true, info.st_size, info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec};
}

// Opens and closes its own handle on every call, so no handle from an earlier write is carried
// into the next. The `+ 1` stores the terminating zero with the text.
LONG write_text(const char* path, const char* name, const std::string& text) {
  reg_key key = 0;
  LONG rc = reg_create_key(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, &key, nullptr);
  if (rc != OK) return rc;
  rc = reg_set_value(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1));
  reg_close_key(key);
  return rc;
}

// The text of a value; "(rc N)" when it cannot be read.
std::string read_text(const char* path, const char* name) {
  reg_key key = 0;
  LONG rc = reg_open_key(HKEY_LOCAL_MACHINE, path, KEY_READ, &key);
  if (rc != OK) return "(rc " + std::to_string(rc) + ")";
  // Room for the longest text used here: 2000 filler characters, up to three digits and the zero.
  // A longer value would come back as "(rc N)".
  std::string text(4096, '\0');
  auto size = static_cast<DWORD>(text.size());
  rc = reg_query_value(key, name, nullptr, reinterpret_cast<BYTE*>(text.data()), &size);
  reg_close_key(key);
  if (rc != OK) return "(rc " + std::to_string(rc) + ")";
  // The size counts the stored zero, so "value" reports 6 and is cut to 5. A value of no bytes
  // gives empty text instead of wrapping below zero.
  text.resize(size != 0 ? size - 1 : 0);
  return text;
}

// What `work` returns in a forked child.
std::string in_child(const std::function<std::string()>& work) {
  // Runs `work` in a process of its own and carries the text back through a pipe. Checks made by
  // gtest inside the child would not count in the parent, so `work` has to put what it saw into
  // its answer.
  int pipe_ends[2];
  EXPECT_EQ(::pipe(pipe_ends), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_ends[0]);
    const std::string answer = work();
    const bool sent = ::write(pipe_ends[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  // The parent has closed its own writing end by now; otherwise the read would never report the
  // end. Reading comes before `waitpid`, so a long answer cannot leave the child stuck on a full
  // pipe.
  std::string answer;
  char buffer[256];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, got);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Also catches a child that crashed or could not send its whole answer.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return answer;
}

TEST(RegistryFile, ReadsLeaveTheFileUntouched) {
  testing::temp_machine machine;
  ASSERT_EQ(write_text("Software\\Reads", "Name", "value"), OK);
  ASSERT_EQ(write_text(MACHINE_SETTINGS_KEY, "Build Number", "1234"), OK);
  const std::string file = registry_file();
  observer other(file);
  // Taken after the last write and before the first read, so any later difference comes from the
  // reads.
  const std::int64_t version = other.data_version();
  const file_state database = state_of(file);
  const file_state log = state_of(file + "-wal");

  // Every kind of read, on this thread, on a new thread and in a new process.
  const auto read_all = [] {
    std::string seen = read_text("Software\\Reads", "Name") + read_text("Software\\Reads", "Missing") +
                       machine_setting("Build Number", "none");
    reg_key key = 0;
    if (reg_open_key(HKEY_LOCAL_MACHINE, "Software", KEY_READ, &key) == OK) {
      char name[64];
      DWORD size = sizeof name;
      if (reg_enum_key(key, 0, name, &size) == OK) seen += name;
      // The call before left the length of the key name here, so the full buffer size is set
      // again.
      size = sizeof name;
      seen += std::to_string(reg_enum_value(key, 0, name, &size, nullptr));
      reg_close_key(key);
    }
    return seen;
  };
  // The pieces in order: "value", then 2 for the value that is not there (ERROR_FILE_NOT_FOUND),
  // the setting "1234", the first subkey "Reads", and 259 (ERROR_NO_MORE_ITEMS) because "Software"
  // holds no values.
  const std::string expected = "value(rc 2)1234Reads259";
  EXPECT_EQ(read_all(), expected);
  std::string on_thread;
  std::thread([&] { on_thread = read_all(); }).join();
  EXPECT_EQ(on_thread, expected);
  EXPECT_EQ(in_child(read_all), expected);

  // Size and time cover the files themselves; the data version also covers a commit that would
  // leave both as they were.
  EXPECT_EQ(state_of(file), database);
  EXPECT_EQ(state_of(file + "-wal"), log);
  EXPECT_EQ(other.data_version(), version);
}

// A backup taken from a live registry, then put back in one of the ways a
// user puts a file back.
TEST(RegistryFile, ARestoredCopyIsWhatIsRead) {
  struct restore_case {
    const char* name;
    void (*restore)(const std::string& backup, const std::string& file);
  };
  const restore_case cases[] = {
      {"renamed over the file", [](const std::string& backup, const std::string& file) { fs::rename(backup, file); }},
      {"copied after the file was removed",
       [](const std::string& backup, const std::string& file) {
         fs::remove(file);
         fs::copy_file(backup, file);
       }},
  };
  for (const restore_case& c : cases) {
    // Made inside the loop, so each case starts from its own machine.
    testing::temp_machine machine;
    const std::string file = registry_file();
    const std::string backup = machine.scratch() + "/backup.db";
    ASSERT_EQ(write_text("Software\\Kept", "State", "before"), OK) << c.name;
    ASSERT_EQ(write_text(MACHINE_SETTINGS_KEY, "Build Number", "1111"), OK) << c.name;
    // Writes a complete copy that includes what is still in the log, which copying the database
    // file alone could miss. The observer is a temporary, so its connection closes at the end of
    // this line.
    observer(file).exec("VACUUM INTO '" + backup + "'");
    ASSERT_EQ(write_text("Software\\Kept", "State", "after"), OK) << c.name;
    ASSERT_EQ(write_text(MACHINE_SETTINGS_KEY, "Build Number", "2222"), OK) << c.name;
    // Reads once more before the restore, so both kinds of reader have already seen the newer
    // contents and might hold on to them.
    ASSERT_EQ(read_text("Software\\Kept", "State"), "after") << c.name;
    ASSERT_EQ(machine_setting("Build Number", ""), "2222") << c.name;

    // Either way the path now leads to a different file. A connection still open on the old one
    // would go on answering "after".
    c.restore(backup, file);
    EXPECT_EQ(read_text("Software\\Kept", "State"), "before") << c.name;
    EXPECT_EQ(machine_setting("Build Number", ""), "1111") << c.name;
    EXPECT_EQ(in_child([] { return read_text("Software\\Kept", "State"); }), "before") << c.name;
    // Writes go on in the restored file.
    ASSERT_EQ(write_text("Software\\Kept", "State", "later"), OK) << c.name;
    // The new process opens the file by its path, so it would miss a write that had gone to the
    // replaced file.
    EXPECT_EQ(in_child([] { return read_text("Software\\Kept", "State"); }), "later") << c.name;
  }
}

// Rewrites 50 names 12 times each, so the log gets far more traffic than the data needs room for.
TEST(RegistryFile, TheLogStaysBoundedAfterManyWrites) {
  testing::temp_machine machine;
  constexpr int writes = 600;
  const std::string filler(2000, 'x');
  for (int i = 0; i < writes; ++i) {
    ASSERT_EQ(write_text("Software\\Many", ("Value " + std::to_string(i % 50)).c_str(), filler + std::to_string(i)),
              OK);
  }
  // Each write adds at least a page to the log: unchecked, it would hold
  // several megabytes by now.
  const file_state log = state_of(registry_file() + "-wal");
  EXPECT_LE(log.size, 2 * regdb::wal_size_limit) << log;
  // The last 50 writes, 550 to 599, touch the names 0 to 49 once each, so they hold the final text
  // of every value.
  for (int i = writes - 50; i < writes; ++i) {
    EXPECT_EQ(read_text("Software\\Many", ("Value " + std::to_string(i % 50)).c_str()), filler + std::to_string(i));
  }
}

// Kills a writing process at an arbitrary moment and checks that each write it had reported is
// still readable.
TEST(RegistryFile, AcknowledgedWritesOutliveAKilledWriter) {
  testing::temp_machine machine;
  int acks[2];
  ASSERT_EQ(::pipe(acks), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    ::close(acks[0]);
    // Writes until it is killed, telling the parent of every write that was
    // acknowledged.
    for (int i = 0;; ++i) {
      // The number goes into the pipe only after the write returned OK, so a number the parent
      // reads stands for a finished write. `_exit` keeps the child from running the parent's test
      // code and cleanup.
      if (write_text("Software\\Acked", ("n" + std::to_string(i)).c_str(), std::to_string(i)) != OK) ::_exit(1);
      if (::write(acks[1], &i, sizeof i) != sizeof i) ::_exit(1);
    }
  }
  ::close(acks[1]);
  int last = -1;
  int number = 0;
  while (last < 40 && ::read(acks[0], &number, sizeof number) == sizeof number) last = number;
  ::kill(writer, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  // A writer that gave up after an error exits by itself with 1, and then nothing was killed in
  // the middle of its work.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own";
  // Acknowledgements still in the pipe count too.
  while (::read(acks[0], &number, sizeof number) == sizeof number) last = number;
  ::close(acks[0]);

  ASSERT_GE(last, 40);
  // Checks 0 to `last`. A write that was finished but not yet reported may be there as well, and
  // is not looked at.
  for (int i = 0; i <= last; ++i) {
    EXPECT_EQ(read_text("Software\\Acked", ("n" + std::to_string(i)).c_str()), std::to_string(i)) << i;
  }
}

}  // namespace
}  // namespace plat
