/*
 * Drives the trace route through the environment variable, the machine setting and the test sink,
 * then looks at the outcome from outside: captured standard streams, file contents and the
 * process's open descriptors. The route is state of the whole process and is kept once looked up,
 * so the fixture resets it around each test, and a test that changes the route midway must reset
 * it before the change counts. The last tests cover console output, which joins the trace route
 * only after the console is freed.
 */
#include "platform/testing/machine_setting.h"
#include "platform/trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/machine_settings.h"
#include "platform/registry.h"
#include "platform/testing/env_guard.h"
#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"

namespace plat {
namespace {

using plat::testing::env_guard;
using plat::testing::read_whole_file;

namespace fs = std::filesystem;


void set_trace_setting(const std::string& where) { testing::set_machine_setting("Trace", where); }

// Runs `body` with the descriptor `fd` (and its stream) sent to `file`;
// returns what was written there.
std::string captured(int fd, std::FILE* stream, const std::string& file, const std::function<void()>& body) {
  // Text still in the stream's buffer belongs to the old destination; without this flush it would
  // land in the file.
  std::fflush(stream);
  // The duplicate keeps the original destination open while `fd` points at the file, so that it
  // can be put back afterwards.
  const int saved = ::dup(fd);
  const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(target, fd);
  ::close(target);
  body();
  // Flushed before the descriptor is put back, or buffered output of `body` would miss the file.
  std::fflush(stream);
  ::dup2(saved, fd);
  ::close(saved);
  return read_whole_file(file);
}

// How many descriptors of this process have `path` open.
int open_count(const std::string& path) {
  // The links under /proc show resolved paths, so the wanted path is resolved as well. The weak
  // form also accepts a file that does not exist.
  const fs::path wanted = fs::weakly_canonical(path);
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    // With an error code, a descriptor whose link cannot be read is passed over instead of ending
    // the test with an exception.
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target == wanted) ++count;
  }
  return count;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A line feed at the end adds no empty last line, and a last line without one still counts.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unset, so that a value from the shell that runs the tests cannot route their lines. The
    // reset comes after it, since the route is looked up at the next line.
    env_.set("QUILLON_TRACE", std::nullopt);
    trace_reset();
  }
  // Runs before the fixture's members are destroyed, so a trace file is closed while its scratch
  // folder is still there. It also drops a sink that refers to a test's local variables.
  void TearDown() override { trace_reset(); }

  std::string scratch(const char* name) const { return machine_.scratch() + "/" + name; }

  testing::temp_machine machine_;
  env_guard env_;
};

TEST_F(Trace, DiscardsByDefault) {
  // The thread's registry connection stays open by design: it is opened
  // before the descriptors are counted.
  machine_setting("Trace", "");
  // The iterator has a descriptor of its own open while it counts. The count at the end includes
  // one in the same way, so the two cancel out.
  const int descriptors_before = static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
  std::string err;
  const std::string out = captured(STDOUT_FILENO, stdout, scratch("stdout"), [&] {
    // The captures are nested so that both streams are watched during the same three calls.
    err = captured(STDERR_FILENO, stderr, scratch("stderr"), [] {
      trace_line("brevik", 0, "KivOpenPort() called.");
      trace_line("brevik", 1, "connect() failed.  error = 10061.");
      trace_line("brevik", 2, nullptr);
    });
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(machine_.scratch())) made.push_back(entry.path().filename());
  // Directory order is not fixed, so the names are sorted before they are compared. The only files
  // expected are the two the captures made.
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"stderr", "stdout"})) << "no trace file may appear";
  EXPECT_EQ(static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {})), descriptors_before);
}

TEST_F(Trace, EnvironmentRoutesToStandardError) {
  env_.set("QUILLON_TRACE", "stderr");
  const std::string err = captured(STDERR_FILENO, stderr, scratch("stderr"), [] {
    trace_line("brevik", 1, "connect() failed.  error = 10061.");
    trace_line("qspool", 0, "job 3 done");
  });
  EXPECT_EQ(err, "brevik[1] connect() failed.  error = 10061.\nqspool[0] job 3 done\n");
}

TEST_F(Trace, EnvironmentRoutesToAFileAndAppends) {
  const std::string path = scratch("trace.log");
  // The temporary stream closes at the end of this statement, so the old line is on disk before
  // the trace opens the file.
  std::ofstream(path) << "from before\n";
  env_.set("QUILLON_TRACE", path);
  trace_line("brevik", 0, "KivOpenPort() called.");
  trace_line("korrin", 2, "search ended");
  // Each line is on disk at once.
  EXPECT_EQ(read_whole_file(path), "from before\nbrevik[0] KivOpenPort() called.\nkorrin[2] search ended\n");
}

TEST_F(Trace, SettingRoutesWhenTheEnvironmentDoesNot) {
  struct row {
    const char* name;
    std::optional<std::string> env;
    std::string setting;
    std::string expect_env_file;
    std::string expect_setting_file;
  } rows[] = {
      {"setting alone", std::nullopt, "setting.log", "", "brevik[1] routed\n"},
      {"environment wins", "env.log", "setting.log", "brevik[1] routed\n", ""},
  };
  for (const row& r : rows) {
    testing::temp_machine machine;
    const std::string env_file = machine.scratch() + "/env.log";
    const std::string setting_file = machine.scratch() + "/" + r.setting;
    env_guard env;
    // The row's value only says whether the variable is set; the path comes from this row's own
    // scratch folder.
    env.set("QUILLON_TRACE", r.env ? std::optional<std::string>(env_file) : std::nullopt);
    set_trace_setting(setting_file);
    trace_reset();
    trace_line("brevik", 1, "routed");
    // Closes the file before this row's machine goes away, and makes the next row look up its own
    // route.
    trace_reset();
    // In the first row nothing creates env.log, so its empty expectation stands for a missing
    // file.
    EXPECT_EQ(read_whole_file(env_file), r.expect_env_file) << r.name;
    EXPECT_EQ(read_whole_file(setting_file), r.expect_setting_file) << r.name;
  }
}

TEST_F(Trace, SettingCanNameStandardError) {
  set_trace_setting("stderr");
  const std::string err =
      captured(STDERR_FILENO, stderr, scratch("stderr"), [] { trace_line("qspool", 1, "from the setting"); });
  EXPECT_EQ(err, "qspool[1] from the setting\n");
}

TEST_F(Trace, NullTextAtLevelTwoClosesTheFile) {
  const std::string path = scratch("trace.log");
  env_.set("QUILLON_TRACE", path);
  trace_line("brevik", 0, "first");
  // The file is opened by the first line and stays open between lines.
  EXPECT_EQ(open_count(path), 1);

  // A null text at another level neither writes nor closes.
  trace_line("brevik", 0, nullptr);
  trace_line("brevik", 1, nullptr);
  EXPECT_EQ(open_count(path), 1);

  // Closing also forgets the route, which is why the next line opens the file again without a
  // trace_reset.
  trace_line("brevik", 2, nullptr);
  EXPECT_EQ(open_count(path), 0);
  EXPECT_EQ(read_whole_file(path), "brevik[0] first\n");

  // The next line opens the route again and appends.
  trace_line("brevik", 0, "second");
  EXPECT_EQ(open_count(path), 1);
  EXPECT_EQ(read_whole_file(path), "brevik[0] first\nbrevik[0] second\n");
}

TEST_F(Trace, RouteIsKeptUntilReset) {
  const std::string first = scratch("first.log");
  const std::string second = scratch("second.log");
  env_.set("QUILLON_TRACE", first);
  trace_line("a", 0, "one");
  // Changing the variable alone has no effect: the second line still goes to the first file.
  env_.set("QUILLON_TRACE", second);
  trace_line("a", 0, "two");
  EXPECT_EQ(read_whole_file(first), "a[0] one\na[0] two\n");
  EXPECT_EQ(read_whole_file(second), "");

  trace_reset();
  EXPECT_EQ(open_count(first), 0) << "reset closes the old route";
  trace_line("a", 0, "three");
  EXPECT_EQ(read_whole_file(second), "a[0] three\n");
}

// Discard is an answer that is kept like the others. Once the first line has been dropped, the
// variable is not read again until the reset.
TEST_F(Trace, DiscardIsKeptUntilReset) {
  const std::string path = scratch("late.log");
  trace_line("a", 0, "dropped");
  env_.set("QUILLON_TRACE", path);
  trace_line("a", 0, "still dropped");
  EXPECT_FALSE(fs::exists(path));
  trace_reset();
  trace_line("a", 0, "kept");
  EXPECT_EQ(read_whole_file(path), "a[0] kept\n");
}

TEST_F(Trace, FileThatCannotBeOpenedDiscards) {
  env_.set("QUILLON_TRACE", scratch("no/such/folder/trace.log"));
  const std::string err = captured(STDERR_FILENO, stderr, scratch("stderr"), [] { trace_line("a", 1, "lost"); });
  EXPECT_EQ(err, "");
  // Opening may create the file but not the folders above it, so a wrong path leaves nothing
  // behind.
  EXPECT_FALSE(fs::exists(scratch("no")));
}

TEST_F(Trace, SinkTakesTheLinesUntilEmptied) {
  const std::string path = scratch("trace.log");
  env_.set("QUILLON_TRACE", path);
  struct line {
    std::string source;
    int level;
    std::string text;
    bool operator==(const line&) const = default;
  };
  std::vector<line> taken;
  set_trace_sink([&taken](const char* source, int level, const char* text) {
    // The text is copied, so the records do not depend on the caller's pointers after the call. A
    // null is replaced first, as a std::string cannot be built from one.
    taken.push_back({source, level, text != nullptr ? text : "(null)"});
  });
  trace_line("brevik", 1, "to the sink");
  trace_line("qspool", 0, "also");
  EXPECT_EQ(taken, (std::vector<line>{{"brevik", 1, "to the sink"}, {"qspool", 0, "also"}}));
  EXPECT_EQ(read_whole_file(path), "");

  // An empty sink sets the route back to unknown, and the next line looks up the variable set at
  // the top.
  set_trace_sink({});
  trace_line("brevik", 1, "to the route");
  EXPECT_EQ(taken.size(), 2u);
  EXPECT_EQ(read_whole_file(path), "brevik[1] to the route\n");

  set_trace_sink([&taken](const char* source, int level, const char* text) {
    taken.push_back({source, level, text != nullptr ? text : "(null)"});
  });
  trace_reset();
  trace_line("brevik", 1, "reset drops the sink");
  EXPECT_EQ(taken.size(), 2u);
  EXPECT_EQ(read_whole_file(path), "brevik[1] to the route\nbrevik[1] reset drops the sink\n");
}

TEST_F(Trace, LinesFromSeveralThreadsStayWhole) {
  const std::string path = scratch("trace.log");
  env_.set("QUILLON_TRACE", path);
  constexpr int threads = 4;
  constexpr int lines = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([t] {
      const std::string source = "t" + std::to_string(t);
      for (int i = 0; i < lines; ++i) {
        trace_line(source.c_str(), 1, ("line " + std::to_string(i) + " of writer " + std::to_string(t)).c_str());
      }
    });
  }
  // Joined before the file is read, so the count below covers the lines of all the writers.
  for (std::thread& writer : writers) writer.join();

  std::vector<int> next(threads, 0);
  const std::vector<std::string> written = lines_of(read_whole_file(path));
  // 4 writers with 200 lines each give 800; a lost or split line changes the count.
  ASSERT_EQ(written.size(), static_cast<std::size_t>(threads * lines));
  for (const std::string& text : written) {
    int t = -1, i = -1, again = -1;
    // The writer's number stands at both ends of a line, so a line mixed from two threads shows up
    // as two numbers that differ.
    ASSERT_EQ(std::sscanf(text.c_str(), "t%d[1] line %d of writer %d", &t, &i, &again), 3) << text;
    ASSERT_TRUE(t >= 0 && t < threads && again == t) << text;
    // Lines of different threads may alternate in any order, but each thread's own numbers must
    // run 0, 1, 2 and so on.
    EXPECT_EQ(i, next[t]++) << "lines of one thread keep their order: " << text;
  }
}

TEST_F(Trace, ConsolePrintsToStandardOutput) {
  std::vector<std::string> traced;
  set_trace_sink([&traced](const char*, int, const char* text) { traced.emplace_back(text ? text : ""); });
  const std::string out = captured(STDOUT_FILENO, stdout, scratch("stdout"), [] {
    console_printf("job %d on %s\n", 7, "FAKE-1");
    console_printf("no line end");
  });
  EXPECT_EQ(out, "job 7 on FAKE-1\nno line end");
  // The sink would have taken a traced line; while the console is attached, its output must not
  // reach the trace.
  EXPECT_TRUE(traced.empty());
}

// Freeing the console cannot be undone in a process: it is done in a child.
TEST_F(Trace, FreedConsoleGoesToTheTraceRoute) {
  const std::string path = scratch("trace.log");
  const std::string out_file = scratch("child-stdout");
  env_.set("QUILLON_TRACE", path);
  // The child gets a copy of the stdio buffers; text left in them would be printed by both
  // processes.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    // The child also inherits the parent's trace state, so it starts with a fresh lookup.
    trace_reset();
    free_console();
    console_printf("Printer \"%s\" ready\n", "Laser 1");
    // This text has no line end and the one before has its own, yet each must make exactly one
    // whole trace line.
    console_printf("%d bytes", 512);
    // _exit does not flush stdio. Without this, text sent to standard output by mistake would be
    // lost and the check for an empty file would pass wrongly.
    std::fflush(stdout);
    ::_exit(0);
  }
  int status = -1;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // waitpid gives 0 while the child still runs. Polling with a 20 second limit keeps a stuck child
  // from hanging the whole test run; it is then killed and reaped.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the child did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_whole_file(path), "console[0] Printer \"Laser 1\" ready\nconsole[0] 512 bytes\n");
  EXPECT_EQ(read_whole_file(out_file), "");
}

}  // namespace
}  // namespace plat
