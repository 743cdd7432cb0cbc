#include <gtest/gtest.h>

#include "tools/qspool/qspool_fixture.h"

namespace {

using plat::testing::read_whole_file;

TEST_F(QspoolTest, SeveralJobsAtOnceEachOnItsOwnThread) {
  install(3);
  const std::string a = random_file("a.bin", 3 * 1000 * 1000);
  const std::string b = random_file("b.bin", 2 * 1000 * 1000 + 7);
  const std::string c = random_file("c.bin", 1000 * 1000 + 3);
  const auto printed = qspool({"print", "Printer 1", a, "Printer 2", b, "Printer 3", c});
  ASSERT_EQ(printed.exit_code, 0) << printed.err;
  const auto files = unit_->job_files(".job", 3);
  ASSERT_EQ(files.size(), 3u);
  // Job files are named after the unit's address and printer port.
  for (const auto& [port, source] : {std::pair{1, a}, std::pair{2, b}, std::pair{3, c}}) {
    const std::string marker = "-" + std::to_string(unit_->base() + port) + "-";
    bool found = false;
    for (const std::string& file : files) {
      if (file.find(marker) == std::string::npos) continue;
      found = true;
      EXPECT_TRUE(read_whole_file(file) == read_whole_file(source)) << file;
    }
    EXPECT_TRUE(found) << marker;
  }
}

}  // namespace
