#include <gtest/gtest.h>

#include "tools/qspool/testing/qspool_fixture.h"

namespace {

using plat::testing::read_whole_file;

class QspoolConcurrencyTest : public QspoolTest {
 protected:
  // Prints a file of its own to each of three printers at once and checks
  // that each arrived whole, in one job file, on its own port.
  void print_three_at_once(const std::string& a, const std::string& b, const std::string& c);
};

void QspoolConcurrencyTest::print_three_at_once(const std::string& a, const std::string& b, const std::string& c) {
  const auto printed = qspool({"print", "Printer 1", a, "Printer 2", b, "Printer 3", c});
  ASSERT_EQ(printed.exit_code, 0) << printed.err;
  const auto files = unit_->job_files(".job", 3);
  ASSERT_EQ(files.size(), 3u);
  // Job files are named after the unit's address and printer port.
  for (const auto& [port, source] : {std::pair{1, a}, std::pair{2, b}, std::pair{3, c}}) {
    const std::string marker = "-" + std::to_string(unit_->base() + port) + "-";
    int found = 0;
    for (const std::string& file : files) {
      if (file.find(marker) == std::string::npos) continue;
      ++found;
      EXPECT_TRUE(read_whole_file(file) == read_whole_file(source)) << file;
    }
    EXPECT_EQ(found, 1) << marker;
  }
}

TEST_F(QspoolConcurrencyTest, SeveralJobsAtOnceEachOnItsOwnThread) {
  install(3);
  print_three_at_once(random_file("a.bin", 3 * 1000 * 1000), random_file("b.bin", 2 * 1000 * 1000 + 7),
                      random_file("c.bin", 1000 * 1000 + 3));
}

// The first four connections, whichever job they carry, are reset once the
// whole job was sent: the jobs restart side by side.
TEST_F(QspoolConcurrencyTest, SeveralJobsRestartingAtOnce) {
  set_machine("Restart Pause", "1");
  install(3, {"--reset-at-end", "4"});
  print_three_at_once(random_file("a.bin", 500 * 1000), random_file("b.bin", 300 * 1000 + 7),
                      random_file("c.bin", 700));
  EXPECT_EQ(unit_->job_files(".reset", 4).size(), 4u);
}

}  // namespace
