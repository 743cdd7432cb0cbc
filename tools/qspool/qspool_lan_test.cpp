// A job on the private LAN whose unit's link goes down for a while mid-job:
// the workstation's connection dies of its retries, and once the link is
// back the job is sent again from its first byte, so that the unit ends with
// one whole copy of it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/lan.h"
#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"
#include "tools/qspool/testing/qspool_fixture.h"

namespace {

using plat::testing::bin_dir;
using plat::testing::read_whole_file;
using plat::testing::run_program;

constexpr int BASE = 10000;
constexpr int PATIENCE_MS = 120000;  // what a busy machine may need, not what the test expects

std::string random_bytes(std::size_t size) {
  std::mt19937 generator(11);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// The job files in `folder` whose name ends in `suffix`.
std::vector<std::string> job_files(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() == suffix) files.push_back(entry.path().string());
  }
  return files;
}

// Waits until a job arriving in `folder` holds at least `bytes`.
bool arriving(const std::string& folder, std::uintmax_t bytes) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(PATIENCE_MS);
  while (std::chrono::steady_clock::now() < give_up) {
    for (const std::string& part : job_files(folder, ".part")) {
      std::error_code error;
      if (std::filesystem::file_size(part, error) >= bytes) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(QspoolLan, AJobCutOffByALinkOutageIsSentAgainWhole) {
  plat::testing::test_lan lan({.units_a = 1});
  if (!lan.available()) GTEST_SKIP() << lan.message();
  ASSERT_TRUE(lan.up()) << lan.message();
  plat::testing::temp_machine machine;
  // The workstation gives a connection up after a few retries, and both
  // ends keep small buffers, as the units' own stacks do: the outage then
  // finds most of the job still to be sent.
  const auto set = [&](const char* host, const std::string& settings) {
    const auto done = run_program(lan.argv_in(host, {"/bin/sh", "-c", settings}));
    ASSERT_EQ(done.exit_code, 0) << host << ": " << done.err;
  };
  set("ws",
      "echo 3 > /proc/sys/net/ipv4/tcp_retries2 && echo '4096 16384 65536' > /proc/sys/net/ipv4/tcp_wmem");
  set("ua", "echo '4096 16384 65536' > /proc/sys/net/ipv4/tcp_rmem");

  const std::string jobs = machine.scratch() + "/jobs";
  const std::string ready = machine.scratch() + "/ready";
  plat::testing::background_program unit;
  ASSERT_TRUE(unit.start(lan.argv_in("ua", {bin_dir() + "/unitsim", "--jobs", jobs, "--ready-file", ready, "-q",
                                            "--unit", lan.unit_a(0) + ":" + std::to_string(BASE) + ":1",
                                            "--read-rate", "1M"})));
  ASSERT_TRUE(plat::testing::wait_for_file(ready, PATIENCE_MS));
  install_printers(machine.scratch(), BASE, 1, lan.unit_a(0));

  const std::string job = machine.scratch() + "/job.bin";
  std::ofstream(job, std::ios::binary) << random_bytes(3 * 1024 * 1024);
  const std::string said = machine.scratch() + "/qspool.err";
  plat::testing::background_program printing;
  ASSERT_TRUE(printing.start(lan.argv_in("ws", {bin_dir() + "/qspool", "print", "Printer 1", job}), "", said));

  // The link to the unit goes down mid-job and stays down until the job has
  // been given up on its connection.
  ASSERT_TRUE(arriving(jobs, 256 * 1024)) << read_whole_file(said);
  const auto cut = run_program(lan.argv_in("sw", {"ip", "link", "set", "a-ua", "down"}));
  ASSERT_EQ(cut.exit_code, 0) << cut.err;
  const std::string restart = "; sending the job again from the start in 1 s (restart 1)\n";
  const bool restarted = plat::testing::wait_for_text(said, restart, PATIENCE_MS);
  const auto mended = run_program(lan.argv_in("sw", {"ip", "link", "set", "a-ua", "up"}));
  ASSERT_EQ(mended.exit_code, 0) << mended.err;
  ASSERT_TRUE(restarted) << read_whole_file(said);

  EXPECT_EQ(printing.wait(), 0) << read_whole_file(said);
  const std::string told = read_whole_file(said);
  const std::string why = "qspool: job 1 on Printer 1: The unit of Lab-1 at " + lan.unit_a(0) + ":" +
                          std::to_string(BASE + 1) + " ";
  const auto line = told.rfind('\n', told.find(restart));
  EXPECT_EQ(told.compare(line == std::string::npos ? 0 : line + 1, why.size(), why), 0) << told;
  const auto whole = job_files(jobs, ".job");
  ASSERT_EQ(whole.size(), 1u) << "the unit has one job, and the job whole";
  EXPECT_TRUE(read_whole_file(whole[0]) == read_whole_file(job));
}

}  // namespace
