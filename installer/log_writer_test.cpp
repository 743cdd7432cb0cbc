// The install log writer on logs a machine may hold already.
#include "installer/log_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"

namespace {

using install_log::entry;
using install_log::kind;
using plat::testing::read_whole_file;

// Each row puts down an earlier file, lets a writer open it and add entries, and compares the log
// byte for byte, so order and line ends count too.
TEST(LogWriterTest, BeginsOrContinuesTheLogAndListsEachEntryOnce) {
  plat::testing::temp_machine machine;
  const std::string folder = machine.scratch();
  const std::string log = folder + "/IP-QLX.isu";
  const entry made_folder{kind::folder, folder, {}};
  const entry file{kind::file, folder + "/Korrin", {}};
  const std::string header = "IP-Quillon install log 1\r\n";
  const std::string folder_line = "folder " + folder + "\r\n";
  const std::string file_line = "file " + folder + "/Korrin\r\n";
  struct row {
    const char* name;
    // nullopt leaves no file at all, while an empty string makes one of zero bytes.
    std::optional<std::string> before;  // the file there before, if any
    std::string after;
  };
  // Where the file line is there already, the folder line comes after it, since open() only
  // appends what is new. Old LF ends are kept and new lines get CR LF; a last line without an end
  // gets one first.
  const row rows[] = {
      {"no log", std::nullopt, header + folder_line + file_line},
      {"an empty log", "", header + folder_line + file_line},
      {"a file that is no log", "setup.log\r\n", header + folder_line + file_line},
      {"a log of another form", "IP-Quillon install log 2\r\n" + file_line, header + folder_line + file_line},
      {"a log", header + file_line, header + file_line + folder_line},
      {"a log with LF lines", "IP-Quillon install log 1\nfile " + folder + "/Korrin\n",
       "IP-Quillon install log 1\nfile " + folder + "/Korrin\n" + folder_line},
      {"a log whose last line has no end", header + "file " + folder + "/Korrin",
       header + file_line + folder_line},
  };
  for (const row& r : rows) {
    // Without this, a row would continue the log of the row before it.
    std::filesystem::remove(log);
    if (r.before) std::ofstream(log, std::ios::binary) << *r.before;
    {
      // A new writer for each row: open() does not clear the set of listed lines, so a reused one
      // would leave out entries written for an earlier row.
      install_log::writer writer;
      ASSERT_FALSE(writer.open(log, {made_folder})) << r.name;
      EXPECT_FALSE(writer.add(file)) << r.name;
      // Repeats, both of an added entry and of one given to open(), must report success and write
      // nothing.
      EXPECT_FALSE(writer.add(file)) << r.name;
      EXPECT_FALSE(writer.add(made_folder)) << r.name;
    }
    const std::string text = read_whole_file(log);
    EXPECT_EQ(text, r.after) << r.name;
    EXPECT_TRUE(install_log::parse(text)) << r.name;
  }
}

// The log's parent folder does not exist, and the writer is expected to report that rather than
// create it.
TEST(LogWriterTest, ALogThatCannotBeMadeTellsWhyAndLeavesNothing) {
  plat::testing::temp_machine machine;
  const std::string log = machine.scratch() + "/missing/IP-QLX.isu";
  install_log::writer writer;
  const std::error_code error = writer.open(log, {{kind::folder, machine.scratch() + "/missing", {}}});
  EXPECT_EQ(error, std::errc::no_such_file_or_directory) << error.message();
  EXPECT_FALSE(std::filesystem::exists(log));
}

}  // namespace
