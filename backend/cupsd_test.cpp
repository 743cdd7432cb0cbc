// The backend under a private cupsd: the device list, a raw queue, jobs
// printed with lp arriving whole, a unit that is offline at first, a
// cancelled job, a port that is gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "backend/testing/private_cupsd.h"
#include "tools/qspool/testing/qspool_fixture.h"

namespace {

using backend_testing::private_cupsd;
using plat::testing::read_whole_file;

class Cupsd : public QspoolTest {
 protected:
  void SetUp() override {
    const std::string missing = private_cupsd::missing();
    if (!missing.empty()) GTEST_SKIP() << "no private cupsd: this host lacks " << missing;
  }
  // The product in the machine with a unit of `ports` ports, and a cupsd.
  void start(int ports = 1, const std::vector<std::string>& faults = {}) {
    install(ports, faults);
    cupsd_ = std::make_unique<private_cupsd>(machine_.root());
    ASSERT_TRUE(cupsd_->running()) << cupsd_->error_log();
  }
  void add_queue(const std::string& queue, const std::string& uri) {
    const auto added = cupsd_->client({"lpadmin", "-p", queue, "-E", "-v", uri, "-m", "raw"});
    ASSERT_EQ(added.exit_code, 0) << added.err;
  }
  // Prints `file` on `queue`; the job's id ("queue-N").
  std::string lp(const std::string& queue, const std::string& file) {
    const auto printed = cupsd_->client({"lp", "-d", queue, file});
    EXPECT_EQ(printed.exit_code, 0) << printed.err;
    const std::string marker = "request id is ";
    const auto at = printed.out.find(marker);
    if (at == std::string::npos) return "";
    const auto start = at + marker.size();
    return printed.out.substr(start, printed.out.find(' ', start) - start);
  }
  bool completed(const std::string& job) { return cupsd_->wait_for({"-W", "completed", "-o"}, job + " "); }

  std::unique_ptr<private_cupsd> cupsd_;
};

TEST_F(Cupsd, LpinfoListsThePorts) {
  start(2);
  const auto listed = cupsd_->client({"lpinfo", "-v"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("network quillon:/Lab-1\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("network quillon:/Lab-2\n"), std::string::npos) << listed.out;
  const auto described = cupsd_->client({"lpinfo", "-l", "--include-schemes", "quillon", "-v"});
  EXPECT_NE(described.out.find("info = Parallel Port 2\n"), std::string::npos) << described.out;
}

TEST_F(Cupsd, JobsPrintedWithLpArriveWhole) {
  set_machine("Restart Pause", "1");
  start();
  add_queue("lab", "quillon:/Lab-1");
  const std::string job = random_file("job.bin", 3 * 1000 * 1000);
  struct row {
    const char* name;
    std::vector<std::string> faults;
  } rows[] = {
      {"a unit that takes it all", {}},
      {"a unit that resets mid-job", {"--reset-after", "1M"}},
  };
  for (const row& r : rows) {
    ASSERT_TRUE(unit_->restart(r.faults)) << r.name;
    const std::string id = lp("lab", job);
    ASSERT_TRUE(completed(id)) << r.name << ": " << cupsd_->error_log();
    const auto files = unit_->job_files(".job");
    ASSERT_EQ(files.size(), 1u) << r.name;
    EXPECT_TRUE(read_whole_file(files[0]) == read_whole_file(job)) << r.name;
    std::filesystem::remove_all(unit_->jobs());
  }
}

TEST_F(Cupsd, ACancelledJobEndsCleanlyAndTheQueuePrintsOn) {
  // A unit that reads slowly keeps the job going until it is cancelled.
  start(1, {"--read-rate", "256K"});
  add_queue("lab", "quillon:/Lab-1");
  const std::string large = random_file("large.bin", 16 * 1024 * 1024);
  const std::string id = lp("lab", large);
  ASSERT_EQ(unit_->job_files(".part", 1, 120000).size(), 1u) << cupsd_->error_log();
  EXPECT_TRUE(cupsd_->wait_for({"-t"}, "Printing on Lab-1: ")) << "no share sent shown";
  const auto cancelled = cupsd_->client({"cancel", id});
  ASSERT_EQ(cancelled.exit_code, 0) << cancelled.err;
  // The connection ends with a close, not a reset: the unit keeps a job
  // that is the start of the file.
  const auto files = unit_->job_files(".job", 1, 300000);
  ASSERT_EQ(files.size(), 1u) << cupsd_->error_log();
  const std::string got = read_whole_file(files[0]);
  EXPECT_LT(got.size(), read_whole_file(large).size());
  EXPECT_TRUE(read_whole_file(large).compare(0, got.size(), got) == 0);

  // The queue goes on with the next job: the cancel did not stop it.
  const std::string small = random_file("small.bin", 100000);
  const std::string next = lp("lab", small);
  ASSERT_TRUE(completed(next)) << cupsd_->client({"lpstat", "-t"}).out;
  const auto both = unit_->job_files(".job", 2);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_TRUE(read_whole_file(both[1]) == read_whole_file(small));
}

TEST_F(Cupsd, AnOfflineUnitIsWaitedForAndGetsTheJob) {
  start();
  add_queue("lab", "quillon:/Lab-1");
  // The unit stays offline until the queue has said so, however long that
  // takes on a busy machine.
  ASSERT_EQ(unit_->stop(), 0);
  const std::string job = random_file("job.bin", 200000);
  const std::string id = lp("lab", job);
  EXPECT_TRUE(cupsd_->wait_for({"-t"}, "The unit of Lab-1 at 127.0.0.1:" + std::to_string(unit_->base() + 1) +
                                          " refuses the connection"))
      << cupsd_->client({"lpstat", "-t"}).out;
  ASSERT_TRUE(unit_->restart({}));
  ASSERT_TRUE(completed(id)) << cupsd_->client({"lpstat", "-t"}).out;
  const auto files = unit_->job_files(".job");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(read_whole_file(files[0]) == read_whole_file(job));
}

TEST_F(Cupsd, APortThatIsGoneFailsTheJobWithItsReason) {
  start();
  add_queue("gone", "quillon:/Lab-9");
  lp("gone", random_file("job.bin", 1000));
  EXPECT_TRUE(cupsd_->wait_for({"-t"}, "The port Lab-9 is no longer in IP-Quillon's printer list"))
      << cupsd_->client({"lpstat", "-t"}).out;
}

}  // namespace
