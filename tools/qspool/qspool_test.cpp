/*
 * Runs qspool against a simulated unit and compares the bytes of the .job files that arrive with
 * the file that was sent. Most tests rely on install(), which starts the unit and adds its
 * printers; machine settings are written before it. A test can then restart the unit with faults
 * or stop it, and judges qspool by exit code and output. Contents are compared inside EXPECT_TRUE,
 * because EXPECT_EQ would print megabytes of binary on a mismatch.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/machine.h"
#include "platform/testing/env_guard.h"
#include "tools/qspool/testing/qspool_fixture.h"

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

// A job the unit loses - reset while the job is sent, after its last byte
// was sent but before the unit read it, or at once, connection after
// connection - is restarted, never reported printed for a lost pass, and in
// the end arrives in one complete copy.
TEST_F(QspoolTest, AJobTheUnitLosesIsRestartedUntilOneWholeCopyArrives) {
  set_machine("Restart Pause", "1");  // milliseconds: 1, 2, 4, ...
  install();
  constexpr std::size_t SMALL = 300, LARGE = 400000;
  // More than the send and receive buffers of a loopback connection hold.
  constexpr std::size_t BEYOND_BUFFERS = 16 * 1024 * 1024;
  struct row {
    const char* name;
    std::size_t bytes;
    std::vector<std::string> faults;
    int restarts;
  };
  // Each --reset-after offset is smaller than its job, such as 100 of 300 bytes or 64K of 200000,
  // so the first pass cannot complete. The 0:3 rows lose three connections and so expect three
  // restarts.
  const row rows[] = {
      {"small, reset mid-job", SMALL, {"--reset-after", "100"}, 1},
      {"small, reset before the unit read it", SMALL, {"--reset-at-end", "1"}, 1},
      {"small, every connection reset three times", SMALL, {"--reset-after", "0:3"}, 3},
      {"a slow unit resetting after 64 KiB", 200000, {"--reset-after", "64K", "--read-rate", "1M"}, 1},
      {"large, reset mid-job", LARGE, {"--reset-after", "64K"}, 1},
      {"large, reset before the unit read it", LARGE, {"--reset-at-end", "1"}, 1},
      {"large, every connection reset three times", LARGE, {"--reset-after", "0:3"}, 3},
      {"beyond the buffers, reset mid-job", BEYOND_BUFFERS, {"--reset-after", "1M"}, 1},
      {"beyond the buffers, reset before the unit read it", BEYOND_BUFFERS, {"--reset-at-end", "1"}, 1},
  };
  for (const row& r : rows) {
    // install() started the unit without faults. The printer list is not written again, so the
    // unit has to come back on the ports it had.
    ASSERT_TRUE(unit_->restart(r.faults)) << r.name;
    const std::string job = random_file("job.bin", r.bytes);
    const auto printed = qspool({"print", "Printer 1", job});
    ASSERT_EQ(printed.exit_code, 0) << r.name << ": " << printed.err;
    // For 300 bytes and three restarts the text looked for is "300 bytes printed, restarted 3
    // times, sent to printer"; with one restart it says "1 time".
    const std::string restarted =
        "restarted " + std::to_string(r.restarts) + (r.restarts == 1 ? " time" : " times") + ", sent to printer";
    EXPECT_NE(printed.out.find(std::to_string(r.bytes) + " bytes printed, " + restarted), std::string::npos)
        << r.name << ": " << printed.out;
    EXPECT_NE(printed.err.find("; sending the job again from the start in 1 ms (restart 1)\n"), std::string::npos)
        << r.name << ": " << printed.err;
    EXPECT_EQ(unit_->job_files(".reset", static_cast<std::size_t>(r.restarts)).size(),
              static_cast<std::size_t>(r.restarts))
        << r.name;
    const auto files = unit_->job_files(".job");
    ASSERT_EQ(files.size(), 1u) << r.name;
    EXPECT_TRUE(read_whole_file(files[0]) == read_whole_file(job)) << r.name;
    // The next row expects exactly one .job file. A leftover could also hide a failure, because
    // random_file gives the same bytes for the same size, and three rows share each of the sizes
    // 300 and 400000.
    std::filesystem::remove_all(unit_->jobs());
  }
}

// install() runs first although the unit is then stopped, because the printer list needs the port
// base of a running unit. qspool runs in the background, so the test can bring the unit back while
// the job waits.
TEST_F(QspoolTest, AUnitOfflineAtFirstGetsTheWholeJobLater) {
  install();
  // The unit stays offline until qspool has said so, however long that
  // takes on a busy machine.
  ASSERT_EQ(unit_->stop(), 0);
  const std::string job = random_file("job.bin", 1024 * 1024);
  const std::string said = machine_.scratch() + "/qspool.err";
  plat::testing::background_program printing;
  ASSERT_TRUE(printing.start({plat::testing::bin_dir() + "/qspool", "print", "Printer 1", job}, "", said));
  // Printer port 1 listens at base + 1, the same sum write_printer_list uses: a base of 9000 gives
  // 9001.
  const std::string refused = "qspool: job 1 on Printer 1: The unit of Lab-1 at 127.0.0.1:" +
                              std::to_string(unit_->base() + 1) +
                              " refuses the connection (busy with another job, or starting up); next try in 5 s\n";
  ASSERT_TRUE(plat::testing::wait_for_text(said, refused, 120000)) << read_whole_file(said);
  ASSERT_TRUE(unit_->restart({}));
  EXPECT_EQ(printing.wait(), 0) << read_whole_file(said);
  // find and rfind agree only when the text occurs once; its presence was asserted above, so both
  // cannot be npos.
  EXPECT_EQ(read_whole_file(said).find(refused), read_whole_file(said).rfind(refused)) << "told once";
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
  // Standard input is kept in the spool folder as the job reads it.
  ASSERT_EQ(unit_->job_files(".part", 1, 120000).size(), 1u) << "the job never reached the unit";
  // SIGKILL cannot be caught, so no cleanup of qspool's own runs; the spool folder ends up empty
  // because the spooled file has no name there. The status expected is 128 + 9 = 137.
  EXPECT_EQ(printing.stop(SIGKILL), 128 + SIGKILL) << "qspool ended before it was killed";
  const std::string spool = plat::machine_root() + "/spool";
  ASSERT_TRUE(std::filesystem::is_directory(spool));
  EXPECT_TRUE(std::filesystem::is_empty(spool));
}

TEST_F(QspoolTest, PortsAtBothLevels) {
  install(2);
  const auto level1 = qspool({"ports", "IP-QLX"});
  EXPECT_EQ(level1.out, "Lab-1\nLab-2\n");
  const auto level2 = qspool({"ports", "IP-QLX", "2"});
  // Level 2 adds tab-separated fields to the name. The space after the port number matches the one
  // write_printer_list puts before the next dollar sign.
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
  // Adding IP-QLX fails because install() has registered it already. Failed operations exit with
  // 1, an unknown command with 2 and the usage text.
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

// A job from standard input is kept in the machine's spool folder: without a
// machine folder it is kept nowhere, least of all in a folder at the host's
// root.
TEST_F(QspoolTest, WithoutAMachineFolderStandardInputIsRefused) {
  // A regular file stands where a parent folder would be, so creating the machine folder below it
  // fails for any user, root included.
  const std::string file = machine_.scratch() + "/a file";
  std::ofstream(file) << "in the way";
  plat::testing::env_guard environment;
  environment.set("QUILLON_ROOT", file + "/machine");
  const auto printed = qspool({"print", "Printer 1", "-"});
  EXPECT_EQ(printed.exit_code, 1);
  EXPECT_EQ(printed.err, "qspool: the machine folder cannot be made\n");
}

}  // namespace

TEST_F(QspoolTest, ListingsReportAnUnusableRegistry) {
  qspool({"printer", "list"});  // makes the registry
  std::ofstream(plat::registry_file(), std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
  // An unusable registry must not look like an empty list: nothing on stdout, exit code 1, and a
  // message such as "cannot list printers", made by adding an s to the word.
  for (const char* what : {"printer", "monitor"}) {
    const auto listed = qspool({what, "list"});
    EXPECT_EQ(listed.exit_code, 1) << what;
    EXPECT_EQ(listed.out, "") << what;
    EXPECT_EQ(listed.err, std::string("qspool: cannot list ") + what +
                              "s: the registry file is damaged or locked (error 1011)\n");
  }
}
