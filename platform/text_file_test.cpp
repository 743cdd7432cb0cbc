/*
 * Checks text_file from outside, on files in a scratch folder made for each test. Raw bytes go in
 * through put_bytes and come back through read_whole_file, neither of which uses the class, so a
 * conversion error cannot cancel itself out between write and read_line. The replace tests also
 * list the folder, because a new file left beside the target is as much a failure as wrong
 * content. One of them kills a forked child before its commit to get a real leftover file.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/program.h"
#include "platform/testing/small_filesystem.h"
#include "platform/testing/temp_machine.h"

namespace plat {
namespace {

using testing::read_whole_file;

// Binary mode keeps CR and LF as given. The stream closes when the function returns, so the bytes
// are in the file before a test opens it.
void put_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Every line read_line gives for the file, with buffers of `cap` bytes.
std::vector<std::string> all_lines(const std::string& path, int cap = 255) {
  text_file file;
  // EXPECT rather than ASSERT, since ASSERT can only leave a function that returns void. After a
  // failed open read_line gives 0 and the result is an empty list.
  EXPECT_TRUE(file.open(path, text_file::mode::read)) << path;
  std::vector<std::string> lines;
  std::vector<char> buffer(static_cast<std::size_t>(cap));
  // The guard ends the loop after 10000 lines, so a read_line that never reported the end of the
  // file would fail the comparison instead of hanging the test.
  for (int guard = 0; guard < 10000 && file.read_line(buffer.data(), cap); ++guard) {
    // Built from a C string, so a line is cut at its first zero byte; files with zero bytes cannot
    // be compared this way.
    lines.emplace_back(buffer.data());
  }
  return lines;
}

TEST(TextFile, WriteTurnsLineFeedsIntoCrLf) {
  struct row {
    const char* name;
    // A std::string with an explicit length lets a row hold a zero byte: the 4 characters a, zero,
    // b, LF must become 5 bytes on disk.
    std::string text;
    std::string on_disk;
  } rows[] = {
      {"no line feed", "abc", "abc"},
      {"two lines", "one\ntwo\n", "one\r\ntwo\r\n"},
      {"empty lines", "\n\n", "\r\n\r\n"},
      {"CR LF gets a second CR", "a\r\nb", "a\r\r\nb"},
      {"lone CR as it is", "a\rb", "a\rb"},
      {"zero byte kept", std::string("a\0b\n", 4), std::string("a\0b\r\n", 5)},
      {"nothing", "", ""},
  };
  for (const row& r : rows) {
    // A new machine for each row, so that append starts from a missing file and no earlier row's
    // text is in it.
    testing::temp_machine machine;
    const std::string path = machine.scratch() + "/out.txt";
    text_file file;
    ASSERT_TRUE(file.open(path, text_file::mode::append)) << r.name;
    EXPECT_TRUE(file.write(r.text)) << r.name;
    // Each write reaches the disk at once, before the file is closed.
    EXPECT_EQ(read_whole_file(path), r.on_disk) << r.name;
    // The second comparison shows that closing adds nothing and writes nothing twice.
    file.close();
    EXPECT_EQ(read_whole_file(path), r.on_disk) << r.name;
  }
}

// The file is still open when its content is compared, so the added line must already follow the
// old one on disk.
TEST(TextFile, AppendModeAppends) {
  testing::temp_machine machine;
  const std::string path = machine.scratch() + "/list.ini";
  put_bytes(path, "old\r\n");
  text_file file;
  ASSERT_TRUE(file.open(path, text_file::mode::append));
  EXPECT_TRUE(file.write("added\n"));
  EXPECT_EQ(read_whole_file(path), "old\r\nadded\r\n");
}

// The names in a folder.
std::vector<std::string> names_in(const std::string& folder) {
  // The iterator leaves out "." and ".." and gives the names in no fixed order; a caller that
  // expects more than one name must not rely on their positions.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

TEST(TextFile, AReplacementTakesTheOldFilesPlaceOnlyWhenCommitted) {
  testing::temp_machine machine;
  const std::string path = machine.scratch() + "/list.ini";
  put_bytes(path, "old\r\n");
  ::chmod(path.c_str(), 0604);
  {
    // This object goes out of scope without a commit, so its destructor has to remove the new file
    // and leave the old one alone.
    text_file file;
    ASSERT_TRUE(file.open(path, text_file::mode::replace));
    EXPECT_TRUE(file.write("thrown away\n"));
    EXPECT_EQ(read_whole_file(path), "old\r\n") << "the old file stays until the commit";
  }
  EXPECT_EQ(read_whole_file(path), "old\r\n");
  EXPECT_EQ(names_in(machine.scratch()), std::vector<std::string>{"list.ini"}) << "an uncommitted file is removed";

  text_file file;
  ASSERT_TRUE(file.open(path, text_file::mode::replace));
  EXPECT_TRUE(file.write("new\n"));
  EXPECT_TRUE(file.commit());
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(read_whole_file(path), "new\r\n");
  EXPECT_EQ(names_in(machine.scratch()), std::vector<std::string>{"list.ini"});
  // The mask 07777 keeps the permission bits and drops the file type that st_mode also carries.
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u) << "the replacement keeps the old file's mode";
}

// A writer of `path` killed between its writes and its commit, in a child
// process that is reaped at once: its pid, which runs no more.
pid_t killed_writer(const std::string& path) {
  // SIGKILL lets no destructor run, so the child's new file stays on disk. If the open or the
  // write fails, the child leaves with _exit(1) instead, and the parent's check of the signal
  // reports it.
  const pid_t child = ::fork();
  if (child == 0) {
    text_file file;
    if (file.open(path, text_file::mode::replace) && file.write("half a list\n")) ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  // Waiting also reaps the child. Until then it would be a zombie whose pid still counts as
  // existing, and its leftover could pass for that of a running writer.
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer did not get to its kill";
  return child;
}

// No process has this pid: it lies beyond the largest pid_max Linux allows.
constexpr long long NEVER_A_PID = (1 << 22) + 1;

TEST(TextFile, ACommitRemovesWhatKilledWritersLeftAndNothingElse) {
  testing::temp_machine machine;
  const std::string folder = machine.scratch();
  const std::string path = folder + "/qlxconf.ini";
  put_bytes(path, "1.0\r\n");
  const std::string dead = std::to_string(killed_writer(path));
  const std::vector<std::string> left = names_in(folder);
  // Two names: the list itself and the one new file the killed writer left.
  ASSERT_EQ(left.size(), 2u);
  const std::string killed = left[0] == "qlxconf.ini" ? left[1] : left[0];
  // rfind with position 0 tests for a prefix. The new file's name is the target's name, a dash,
  // the writer's pid and another dash, with a count after it.
  ASSERT_EQ(killed.rfind("qlxconf.ini-" + dead + "-", 0), 0u) << killed;
  // Another writer in this process, still writing.
  text_file busy;
  // This writer's pid is that of the running test, so the commit further down must not take its
  // new file for a leftover.
  ASSERT_TRUE(busy.open(path, text_file::mode::replace));
  ASSERT_TRUE(busy.write("busy\n"));

  // Only names a writer could have made, with a pid that no longer runs, may go. The count ends at
  // 4294967295, so 4294967296 stays. The row that adds 1 << 32 catches a pid cut to 32 bits: for a
  // dead pid 1234 the name holds 4294968530, whose low 32 bits are 1234 again.
  const struct {
    std::string name;
    bool removed;
  } rows[] = {
      {"qlxconf.ini-" + std::to_string(NEVER_A_PID) + "-0", true},
      {"qlxconf.ini-" + dead + "-4294967295", true},
      {"qlxconf.ini-1-0", false},  // pid 1 always runs
      {"qlxconf.ini-0-1", false},
      {"qlxconf.ini-0" + dead + "-1", false},
      {"qlxconf.ini-" + dead + "-01", false},
      {"qlxconf.ini-+" + dead + "-1", false},
      {"qlxconf.ini-" + dead + "-", false},
      {"qlxconf.ini-" + dead, false},
      {"qlxconf.ini--" + dead + "-1", false},
      {"qlxconf.ini-" + dead + "-1-2", false},
      {"qlxconf.ini-" + dead + "-1.bak", false},
      {"qlxconf.ini-" + dead + "-4294967296", false},  // beyond any writer's count
      {"qlxconf.ini-" + std::to_string((1LL << 32) + std::stoll(dead)) + "-1", false},  // beyond any pid
      {"Qlxconf.ini-" + dead + "-1", false},
      {"qlxconf.ini.old-" + dead + "-1", false},
      {"kav-disc.htm-" + dead + "-1", false},  // another file's
  };
  for (const auto& r : rows) put_bytes(folder + "/" + r.name, "left\n");
  // The name fits the pattern and the pid is dead, but it is a folder, and a commit removes only
  // files.
  const std::string a_folder = folder + "/qlxconf.ini-" + dead + "-2";
  std::filesystem::create_directory(a_folder);

  {
    // Opened, written and dropped without a commit: neither the open nor the close may remove the
    // killed writer's file.
    text_file dropped;
    ASSERT_TRUE(dropped.open(path, text_file::mode::replace));
    ASSERT_TRUE(dropped.write("dropped\n"));
  }
  EXPECT_TRUE(std::filesystem::exists(folder + "/" + killed)) << "only a commit clears up";

  text_file writer;
  ASSERT_TRUE(writer.open(path, text_file::mode::replace));
  ASSERT_TRUE(writer.write("1.0\n"));
  ASSERT_TRUE(writer.commit());
  EXPECT_EQ(read_whole_file(path), "1.0\r\n");
  EXPECT_FALSE(std::filesystem::exists(folder + "/" + killed)) << killed;
  // Existence is negated so that it compares directly with `removed`; a row fails both when a
  // leftover stays and when a foreign file goes.
  for (const auto& r : rows) EXPECT_EQ(!std::filesystem::exists(folder + "/" + r.name), r.removed) << r.name;
  EXPECT_TRUE(std::filesystem::is_directory(a_folder));

  // The busy writer's new file stayed, so its commit goes through.
  EXPECT_TRUE(busy.commit());
  // Both writers opened the same target; the later commit wins and replaces the "1.0" line whole.
  EXPECT_EQ(read_whole_file(path), "busy\r\n");
}

TEST(TextFile, AReplacementOnAFullDiskFailsWithItsCauseAndLeavesTheOldFile) {
  testing::temp_machine machine;
  testing::small_filesystem disk(machine.scratch() + "/disk", 64 * 1024);
  // Where the small filesystem cannot be set up, the test is skipped with the reason instead of
  // failing.
  if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
  const std::string path = disk.folder() + "/list.ini";
  // The old file has to be written before the disk is filled, as there is no room for it
  // afterwards.
  put_bytes(path, "old\r\n");
  disk.fill();
  text_file file;
  ASSERT_TRUE(file.open(path, text_file::mode::replace));
  // The full disk may show up in the write or only in the commit. The test accepts either, and
  // commit is tried only after a write that reported success; error() must name ENOSPC in both
  // cases.
  const bool written = file.write(std::string(8192, 'x') + "\n");
  EXPECT_FALSE(written && file.commit());
  EXPECT_EQ(file.error(), ENOSPC);
  // If the write already failed, commit was never called, and it is this close that throws the new
  // file away.
  file.close();
  EXPECT_EQ(read_whole_file(path), "old\r\n");
  EXPECT_EQ(names_in(disk.folder()).size(), 2u) << "the list and the filler, no new file left";
}

TEST(TextFile, ReadLineGivesLineEndsAsLineFeeds) {
  struct row {
    const char* name;
    std::string on_disk;
    std::vector<std::string> lines;
  } rows[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one\n", "two\n"}},
      {"bare LF", "one\ntwo\n", {"one\n", "two\n"}},
      {"mixed", "one\r\ntwo\nthree\r\n", {"one\n", "two\n", "three\n"}},
      {"lone CR kept inside a line", "a\rb\r\n", {"a\rb\n"}},
      {"CR CR LF keeps the first CR", "a\r\r\n", {"a\r\n"}},
      {"CR at the very end", "a\r", {"a\r"}},
      {"last line without a line end", "one\r\nlast", {"one\n", "last"}},
      {"empty lines", "\r\n\n\r\n", {"\n", "\n", "\n"}},
      {"empty file", "", {}},
  };
  for (const row& r : rows) {
    testing::temp_machine machine;
    const std::string path = machine.scratch() + "/in.txt";
    put_bytes(path, r.on_disk);
    // Comparing whole vectors checks the number of lines too: the empty file must give no line at
    // all, not one empty line.
    EXPECT_EQ(all_lines(path), r.lines) << r.name;
  }
}

// The cap counts characters after conversion, plus the closing zero. With cap 255, 253 characters
// and CR LF are 255 bytes on disk but 254 characters in the buffer, so they fit in one call. With
// 254 characters the buffer is full before the line end, and the next call gives the line feed
// alone.
TEST(TextFile, ReadLineTakesAtMostCapMinusOneCharacters) {
  struct row {
    const char* name;
    std::string on_disk;
    int cap;
    std::vector<std::string> lines;
  } rows[] = {
      {"300 characters, cap 255", std::string(300, 'x') + "\r\n", 255,
       {std::string(254, 'x'), std::string(46, 'x') + "\n"}},
      {"line end fits exactly", std::string(253, 'y') + "\r\n", 255, {std::string(253, 'y') + "\n"}},
      {"CR LF just past the cap", std::string(254, 'z') + "\r\n", 255, {std::string(254, 'z'), "\n"}},
      {"cap 2 takes one at a time", "ab\r\n", 2, {"a", "b", "\n"}},
      {"long last line without a line end", std::string(260, 'w'), 255,
       {std::string(254, 'w'), std::string(6, 'w')}},
  };
  for (const row& r : rows) {
    testing::temp_machine machine;
    const std::string path = machine.scratch() + "/in.txt";
    put_bytes(path, r.on_disk);
    EXPECT_EQ(all_lines(path, r.cap), r.lines) << r.name;
  }
}

TEST(TextFile, ReadLineStaysFalseAtEndOfFile) {
  testing::temp_machine machine;
  const std::string path = machine.scratch() + "/in.txt";
  put_bytes(path, "only\r\n");
  text_file file;
  ASSERT_TRUE(file.open(path, text_file::mode::read));
  char buffer[16];
  ASSERT_TRUE(file.read_line(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "only\n");
  // Repeated calls must keep giving 0, so a caller may ask again after the end without getting the
  // last line twice.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(file.read_line(buffer, sizeof buffer)) << "call " << i;
}

TEST(TextFile, WrittenLinesReadBackAsWritten) {
  testing::temp_machine machine;
  const std::string path = machine.scratch() + "/qlxconf.ini";
  // The last entry has no line feed, and reading must not add one.
  const std::vector<std::string> lines = {"[Printers]\n", "Laser=10.0.0.5,9100\n", "\n", "last"};
  {
    text_file file;
    ASSERT_TRUE(file.open(path, text_file::mode::replace));
    for (const std::string& line : lines) EXPECT_TRUE(file.write(line)) << line;
    // Without this commit the file would not exist at all, since the block's end throws an
    // uncommitted replacement away.
    EXPECT_TRUE(file.commit());
  }
  EXPECT_EQ(all_lines(path), lines);
}

TEST(TextFile, ClosedOrMissingFilesRefuse) {
  testing::temp_machine machine;
  text_file file;
  EXPECT_FALSE(file.is_open());
  char buffer[8] = "unset";
  EXPECT_FALSE(file.read_line(buffer, sizeof buffer));
  EXPECT_FALSE(file.write("x\n"));

  // Cleared first, so that the ENOENT below can only have been set by this open.
  errno = 0;
  EXPECT_FALSE(file.open(machine.scratch() + "/missing.txt", text_file::mode::read));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(file.is_open());

  // A replacement starts as a new file in the target's folder, so a missing folder already fails
  // the open, not just the commit.
  EXPECT_FALSE(file.open(machine.scratch() + "/no/such/folder/new.txt", text_file::mode::replace));
  EXPECT_EQ(file.error(), ENOENT);
  EXPECT_FALSE(file.commit());
  EXPECT_FALSE(file.open(machine.scratch(), text_file::mode::read)) << "a folder is not a file";
  EXPECT_EQ(file.error(), EISDIR);

  const std::string path = machine.scratch() + "/in.txt";
  put_bytes(path, "x\n");
  // The same object has several failed opens behind it; they must not keep it from opening a good
  // file.
  ASSERT_TRUE(file.open(path, text_file::mode::read));
  EXPECT_TRUE(file.is_open());
  file.close();
  EXPECT_FALSE(file.is_open());
  EXPECT_FALSE(file.read_line(buffer, sizeof buffer));
}

TEST(TextFile, ReopeningClosesThePreviousFile) {
  testing::temp_machine machine;
  const std::string first = machine.scratch() + "/first.txt";
  const std::string second = machine.scratch() + "/second.txt";
  put_bytes(second, "from second\n");
  text_file file;
  ASSERT_TRUE(file.open(first, text_file::mode::append));
  ASSERT_TRUE(file.write("to first\n"));
  // No close comes before this open: the object has to let go of the first file itself and read
  // from the second.
  ASSERT_TRUE(file.open(second, text_file::mode::read));
  char buffer[32];
  ASSERT_TRUE(file.read_line(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "from second\n");
  EXPECT_EQ(read_whole_file(first), "to first\r\n");
}

}  // namespace
}  // namespace plat
