/*
 * Drives job_source through real files and a pipe, comparing what it returns with the bytes put
 * in. read_from() plays the part of a printing loop, asking for the next offset until it gets 0,
 * and a second call on the same source plays a restart. The last test covers sources that fail on
 * opening and one that fails halfway.
 */
#include "platform/job_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/descriptor_io.h"
#include "platform/testing/temp_machine.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// Everything the source gives from `offset` on, read `piece` bytes at a time.
std::string read_from(job_source& source, std::uint64_t offset, std::size_t piece) {
  std::string out;
  std::vector<BYTE> buffer(piece);
  for (;;) {
    // The next offset follows from what has arrived, so short reads, as at the end of a copy,
    // leave no gap.
    const ssize_t got = source.read(offset + out.size(), buffer.data(), piece);
    EXPECT_GE(got, 0) << source.error();
    // A failed read ends the loop too, so a broken source fails the test instead of hanging it.
    if (got <= 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(got));
  }
}

class JobSource : public ::testing::Test {
 protected:
  std::string file_of(const std::string& bytes) {
    const std::string path = machine_.scratch() + "/job.prn";
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  testing::temp_machine machine_;
};

TEST_F(JobSource, FilesAndTheirCopies) {
  struct row {
    const char* name;
    std::string bytes;
    unsigned copies;
    std::size_t piece;
  } rows[] = {
      {"one copy in one read", "abcdef", 1, 4096},
      {"one copy in small reads", "abcdef", 1, 4},
      {"three copies, reads across their seams", "abcdefg", 3, 5},
      {"copies 0 count as one", "xyz", 0, 2},
      {"an empty file", "", 4, 16},
  };
  for (const row& r : rows) {
    job_source source = job_source::file(file_of(r.bytes), r.copies);
    ASSERT_TRUE(source.ok()) << r.name << ": " << source.error();
    std::string expected;
    // Mirrors the rule that 0 copies print once.
    for (unsigned i = 0; i < std::max(r.copies, 1u); ++i) expected += r.bytes;
    EXPECT_EQ(source.size(), expected.size()) << r.name;
    EXPECT_EQ(read_from(source, 0, r.piece), expected) << r.name;
    // A restart reads the same bytes again, from anywhere.
    if (expected.size() > 2) {
      // Starting inside the first copy shifts the reads against the seams: with 7 bytes and pieces
      // of 5, reads start at 2, 7, 12 and 14.
      EXPECT_EQ(read_from(source, 2, r.piece), expected.substr(2)) << r.name;
    }
  }
}

TEST_F(JobSource, AStreamIsKeptForAReadFromTheStart) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string bytes = "first part, second part";
  // The 23 bytes fit in the pipe's buffer, so the write does not wait for a reader. Closing the
  // write end afterwards lets the source see the stream's end.
  ASSERT_FALSE(write_all(fds[1], bytes));
  ::close(fds[1]);
  const std::string spool = machine_.scratch() + "/spool";
  job_source source = job_source::stream(fds[0], spool);
  ASSERT_TRUE(source.ok()) << source.error();
  EXPECT_EQ(source.size(), std::nullopt);
  // Drains the whole pipe, not just the ten bytes compared: four reads of 5, one of 3, then the 0
  // that marks the end.
  EXPECT_EQ(read_from(source, 0, 5).substr(0, 10), "first part");
  EXPECT_EQ(source.size(), bytes.size()) << "known once the stream has ended";
  // Nothing is left in the pipe, so these bytes can only come from the spool file.
  EXPECT_EQ(read_from(source, 0, 7), bytes);
  EXPECT_EQ(read_from(source, 12, 64), bytes.substr(12));
  EXPECT_TRUE(fs::is_empty(spool)) << "the kept stream has no name";
  ::close(fds[0]);
}

TEST_F(JobSource, SourcesThatCannotBeRead) {
  job_source missing = job_source::file(machine_.scratch() + "/absent.prn");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "cannot open " + machine_.scratch() + "/absent.prn: No such file or directory");
  BYTE byte = 0;
  EXPECT_EQ(missing.read(0, &byte, 1), -1);

  const std::string blocker = machine_.scratch() + "/a-file";
  std::ofstream(blocker) << "x";
  // The spool folder would lie beneath a plain file, so it cannot be made; descriptor 0 is never
  // read.
  job_source unspoolable = job_source::stream(0, blocker + "/spool");
  EXPECT_FALSE(unspoolable.ok());
  EXPECT_EQ(unspoolable.error().rfind("cannot spool the job in " + blocker + "/spool: ", 0), 0u)
      << unspoolable.error();

  // A file cut short while it is printed.
  const std::string path = file_of("0123456789");
  // The length, 10, is taken here, before the file is cut to 4 bytes.
  job_source shrinking = job_source::file(path);
  fs::resize_file(path, 4);
  BYTE buffer[16];
  EXPECT_EQ(shrinking.read(0, buffer, sizeof buffer), 4);
  // Offset 4 is still below the remembered length of 10, so finding no bytes there is a failure
  // and not the end of the job.
  EXPECT_EQ(shrinking.read(4, buffer, sizeof buffer), -1);
  EXPECT_EQ(shrinking.error(), "the job's file became shorter: No data available");
}

}  // namespace
}  // namespace plat
