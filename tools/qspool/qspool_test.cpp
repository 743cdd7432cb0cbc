#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "platform/machine.h"
#include "tools/qspool/qspool_fixture.h"

namespace {

using plat::testing::read_whole_file;

TEST_F(QspoolTest, TenMegabytesArriveByteForByte) {
  install();
  const std::string job = random_file("job.bin", 10 * 1000 * 1000);
  const auto printed = qspool({"print", "Printer 1", job});
  ASSERT_EQ(printed.exit_code, 0) << printed.err;
  EXPECT_NE(printed.out.find("10000000 bytes printed, sent to printer"), std::string::npos) << printed.out;
  const auto files = unit_->job_files(".job");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(read_whole_file(files[0]) == read_whole_file(job));
}

TEST_F(QspoolTest, AResetMidJobRestartsItAndItArrivesWhole) {
  install(1, {"--reset-after", "1M"});
  // Larger than what the socket buffers on both sides can hold, so that the
  // monitor is still sending when the unit resets.
  const std::string job = random_file("job.bin", 24 * 1024 * 1024);
  const auto printed = qspool({"print", "Printer 1", job});
  ASSERT_EQ(printed.exit_code, 0) << printed.err;
  EXPECT_NE(printed.out.find("restarted 1 time"), std::string::npos) << printed.out;
  EXPECT_EQ(unit_->job_files(".reset").size(), 1u);
  const auto files = unit_->job_files(".job");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(read_whole_file(files[0]) == read_whole_file(job));
}

TEST_F(QspoolTest, AUnitOfflineAtFirstGetsTheWholeJobLater) {
  install();
  ASSERT_TRUE(unit_->restart({"--refuse-for", "2000"}));
  const std::string job = random_file("job.bin", 1024 * 1024);
  const auto printed = qspool({"print", "Printer 1", job});
  ASSERT_EQ(printed.exit_code, 0) << printed.err;
  EXPECT_NE(printed.err.find("waiting for the printer"), std::string::npos) << printed.err;
  const auto files = unit_->job_files(".job");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(read_whole_file(files[0]) == read_whole_file(job));
}

TEST_F(QspoolTest, StandardInputOnWindows95) {
  set_machine("Platform Id", "1");
  install();
  const std::string job = random_file("job.bin", 300000);
  const auto printed = qspool({"print", "Printer 1"}, job);
  ASSERT_EQ(printed.exit_code, 0) << printed.err;
  EXPECT_NE(printed.out.find("300000 bytes printed"), std::string::npos) << printed.out;
  EXPECT_EQ(printed.out.find("sent to printer"), std::string::npos) << "only Windows NT marks the job sent";
  const auto files = unit_->job_files(".job");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(read_whole_file(files[0]) == read_whole_file(job));
}

TEST_F(QspoolTest, AJobFromStandardInputKilledMidJobLeavesNothingInTheSpoolFolder) {
  // A unit that reads slowly keeps the job going until it is killed.
  install(1, {"--read-rate", "64K"});
  const std::string job = random_file("job.bin", 4 * 1024 * 1024);
  plat::testing::background_program printing;
  ASSERT_TRUE(printing.start({plat::testing::bin_dir() + "/qspool", "print", "Printer 1", "-"}, job));
  // Standard input is spooled whole before the job connects.
  ASSERT_EQ(unit_->job_files(".part", 1, 120000).size(), 1u) << "the job never reached the unit";
  EXPECT_EQ(printing.stop(SIGKILL), 128 + SIGKILL) << "qspool ended before it was killed";
  const std::string spool = plat::path_join(plat::machine_root(), "spool");
  ASSERT_TRUE(std::filesystem::is_directory(spool));
  EXPECT_TRUE(std::filesystem::is_empty(spool));
}

TEST_F(QspoolTest, PortsAtBothLevels) {
  install(2);
  const auto level1 = qspool({"ports", "IP-QLX"});
  EXPECT_EQ(level1.out, "Lab-1\nLab-2\n");
  const auto level2 = qspool({"ports", "IP-QLX", "2"});
  EXPECT_EQ(level2.out,
            "Lab-1\tNetwork Printer Redirector\tParallel Port 1 \t0\n"
            "Lab-2\tNetwork Printer Redirector\tParallel Port 2 \t0\n");
}

TEST_F(QspoolTest, ClearErrors) {
  install();
  struct row {
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  };
  const row rows[] = {
      {{"print", "No such printer", "/dev/null"}, 1, "unknown printer: No such printer"},
      {{"print", "Printer 1", machine_.scratch() + "/missing.bin"}, 1, "cannot open"},
      {{"ports", "No monitor"}, 1, "cannot load monitor No monitor"},
      {{"monitor", "add", "Other", "Windows NT x86", "../libbrevik.so"}, 1, "cannot add monitor Other"},
      {{"monitor", "add", "IP-QLX", "Windows NT x86", "libbrevik.so"}, 1, "cannot add monitor IP-QLX"},
      {{"printer", "add", "Printer 2", "No port"}, 1, "no registered monitor offers the port No port"},
      {{"printer", "delete", "Nobody"}, 1, "unknown printer Nobody"},
      {{"frobnicate"}, 2, "usage: qspool"},
  };
  for (const row& r : rows) {
    const auto result = qspool(r.args);
    EXPECT_EQ(result.exit_code, r.exit_code) << r.args[0] << " " << r.message;
    EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
  }
}

}  // namespace
