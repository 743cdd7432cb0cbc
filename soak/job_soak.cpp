// The print path under a long load: 20 jobs at once, for QUILLON_SOAK_SECONDS,
// through the stand-in spooler and libbrevik.so (this process is the
// spooler: each job runs on a thread of its own, as qspool runs them) into a
// simulated unit that resets connections and goes down at random. Every job
// must arrive whole, exactly once; the restarts this takes are counted. The
// process must hold as many descriptors, threads and machine handles after
// the load as before it.
#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/job_source.h"
#include "platform/spooler.h"
#include "platform/testing/machine_setting.h"
#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"
#include "soak/soak_support.h"
#include "tools/qspool/testing/qspool_fixture.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr int SLOTS = 20;                     // jobs at once, each on its own printer and port
constexpr std::size_t MOST_BODY = 1 << 20;    // a job's body: 0 .. 1 MiB
constexpr auto STORE_PATIENCE = std::chrono::seconds(30);  // the unit's files after a job
constexpr auto END_PATIENCE = std::chrono::minutes(5);     // jobs still running at the end

std::uint64_t fnv1a(const char* data, std::size_t size) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= 1099511628211ULL;
  }
  return hash;
}

// Job `number`'s bytes: a header line that names the job, its body's
// length and checksum, then a body drawn from the job's number.
std::string payload(std::uint64_t number, std::size_t body_size) {
  std::string body(body_size, '\0');
  std::mt19937_64 generator(number);
  for (std::size_t i = 0; i < body_size; i += 8) {
    const std::uint64_t word = generator();
    std::memcpy(&body[i], &word, std::min<std::size_t>(8, body_size - i));
  }
  char header[96];
  std::snprintf(header, sizeof header, "QUILLON SOAK JOB %010" PRIu64 " BODY %010zu FNV1A %016" PRIx64 "\n", number,
                body_size, fnv1a(body.data(), body.size()));
  return header + body;
}

// What a stored file holds, for a message: the header of the job it names
// and whether its body matches the header's checksum.
std::string identify(const std::string& stored) {
  const auto end = stored.find('\n');
  if (end == std::string::npos || end > 80) return "no job header, " + std::to_string(stored.size()) + " bytes";
  const std::string body = stored.substr(end + 1);
  char expected[17];
  std::snprintf(expected, sizeof expected, "%016" PRIx64, fnv1a(body.data(), body.size()));
  const bool sound = stored.substr(0, end).ends_with(expected);
  return "'" + stored.substr(0, end) + "', " + std::to_string(body.size()) + " body bytes" +
         (sound ? ", checksum right" : ", checksum WRONG");
}

struct totals {
  std::uint64_t jobs = 0;
  std::uint64_t bytes = 0;
  std::uint64_t restarts = 0;      // as the spooler counted them
  std::uint64_t unit_resets = 0;   // connections the unit stored as .reset
  std::uint64_t sender_aborts = 0; // connections the monitor cut off (.aborted)

  totals& operator+=(const totals& other) {
    jobs += other.jobs;
    bytes += other.bytes;
    restarts += other.restarts;
    unit_resets += other.unit_resets;
    sender_aborts += other.sender_aborts;
    return *this;
  }
};

class JobSoak : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::testing::set_machine_setting("Restart Pause", "50");
    unit_ = std::make_unique<plat::testing::simulated_unit>(
        machine_.scratch(), SLOTS,
        std::vector<std::string>{"--random-resets", "20:1M", "--outages", "15000:2000", "--seed",
                                 std::to_string(seed_)},
        unit_log_);
    ASSERT_NE(unit_->base(), 0) << "unitsim did not start";
    ASSERT_NO_FATAL_FAILURE(install_printers(machine_.scratch(), unit_->base(), SLOTS));
  }

  // Prints one job on slot `slot` (printer and unit port `slot`, from 1) and
  // checks what the unit stored of it; false once a check failed.
  bool print_one(int slot, std::mt19937_64& random, totals& done, std::stop_token stop);
  // Runs `slot` until `until`, adding what it did to the totals.
  void run_slot(int slot, clock_type::time_point until, std::stop_token stop);
  // The unit's files of `port` once none is still arriving (none when one
  // stays open, which the check of the job then tells).
  std::vector<fs::path> stored_files(int port) const;
  int outages() const;
  // What the unit's log says of `file`, for a message.
  std::string unit_said(const fs::path& file) const;

  plat::testing::temp_machine machine_;
  const std::uint64_t seed_ = soak::soak_seed();
  const std::string unit_log_ = machine_.scratch() + "/unit.log";
  std::unique_ptr<plat::testing::simulated_unit> unit_;
  std::atomic<std::uint64_t> next_job_{1};
  std::atomic<bool> failed_{false};  // a slot found a fault: all stop
  std::mutex totals_guard_;  // guards the two below
  totals totals_;
  int slots_ended_ = 0;
};

std::vector<fs::path> JobSoak::stored_files(int port) const {
  const std::string marker = "127.0.0.1-" + std::to_string(port) + "-";
  const auto deadline = clock_type::now() + STORE_PATIENCE;
  for (;;) {
    std::vector<fs::path> files;
    bool arriving = false;
    for (const auto& entry : fs::directory_iterator(unit_->jobs())) {
      if (!entry.path().filename().string().starts_with(marker)) continue;
      arriving = arriving || entry.path().extension() == ".part";
      files.push_back(entry.path());
    }
    if (!arriving) return files;
    if (clock_type::now() > deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool JobSoak::print_one(int slot, std::mt19937_64& random, totals& done, std::stop_token stop) {
  const std::uint64_t number = next_job_++;
  const std::string bytes = payload(number, std::uniform_int_distribution<std::size_t>(0, MOST_BODY)(random));
  const std::string source_path = machine_.scratch() + "/slot-" + std::to_string(slot) + ".prn";
  std::ofstream(source_path, std::ios::binary | std::ios::trunc) << bytes;
  const std::string printer = "Printer " + std::to_string(slot);

  plat::job_result result;
  std::thread([&] {
    plat::job_source source = plat::job_source::file(source_path);
    result = plat::print_job(printer.c_str(), source, {}, stop);
  }).join();
  if (result.cancelled) return false;  // the soak gave up waiting, and says so

  bool good = true;
  auto holds = [&good](bool condition) {
    good = good && condition;
    return condition;
  };
  EXPECT_TRUE(holds(result.ok)) << "job " << number << " on " << printer << ": " << result.error;
  EXPECT_TRUE(holds(result.bytes == bytes.size())) << "job " << number << ": " << result.bytes << " of "
                                                   << bytes.size() << " bytes";
  const int port = unit_->base() + slot;
  int whole = 0;
  if (good) {
    for (const fs::path& file : stored_files(port)) {
      const std::string stored = plat::testing::read_whole_file(file.string());
      const std::string ending = file.extension().string();
      if (ending == ".job") {
        ++whole;
        EXPECT_TRUE(holds(stored == bytes)) << "job " << number << " (" << bytes.size() << " bytes) arrived as "
                                            << file << ": " << identify(stored) << "; " << unit_said(file);
      } else {
        // A connection the unit reset or the monitor cut off: the job as
        // sent from its first byte, so far.
        EXPECT_TRUE(holds(ending == ".reset" || ending == ".aborted")) << file;
        EXPECT_TRUE(holds(stored.size() <= bytes.size() && bytes.compare(0, stored.size(), stored) == 0))
            << "job " << number << ": " << file << " is not the start of the job: " << identify(stored) << "; "
            << unit_said(file);
        ++(ending == ".reset" ? done.unit_resets : done.sender_aborts);
      }
      fs::remove(file);
    }
    EXPECT_TRUE(holds(whole == 1)) << "job " << number << " on port " << port << " was stored whole " << whole
                                   << " times";
  }
  if (!good) failed_ = true;
  ++done.jobs;
  done.bytes += bytes.size();
  done.restarts += static_cast<std::uint64_t>(result.restarts);
  return good;
}

void JobSoak::run_slot(int slot, clock_type::time_point until, std::stop_token stop) {
  std::mt19937_64 random(seed_ * 1000 + static_cast<std::uint64_t>(slot));
  totals done;
  // At least one job, then jobs until the end of the run.
  while (print_one(slot, random, done, stop) && clock_type::now() < until && !stop.stop_requested() && !failed_) {
  }
  std::lock_guard lock(totals_guard_);
  totals_ += done;
  ++slots_ended_;
}

std::string JobSoak::unit_said(const fs::path& file) const {
  std::ifstream log(unit_log_);
  const std::string name = file.filename().string();
  for (std::string line; std::getline(log, line);) {
    if (line.find(name) != std::string::npos) return line;
  }
  return "nothing in the unit's log";
}

int JobSoak::outages() const {
  std::ifstream log(unit_log_);
  int count = 0;
  for (std::string line; std::getline(log, line);) count += line.find("units down") != std::string::npos ? 1 : 0;
  return count;
}

TEST_F(JobSoak, JobsAtOnceThroughUnitsThatResetAndGoDown) {
  const auto seconds = soak::soak_seconds();
  // A first job on every slot: the monitor loaded, every port opened once.
  {
    // Threads that are not asked to stop when they are joined.
    std::vector<std::thread> warm_up;
    for (int slot = 1; slot <= SLOTS; ++slot) {
      warm_up.emplace_back([this, slot] { run_slot(slot, clock_type::now(), {}); });
    }
    for (std::thread& thread : warm_up) thread.join();
  }
  ASSERT_FALSE(HasFailure());
  const soak::process_counts before = soak::steady_counts();

  const auto started = clock_type::now();
  slots_ended_ = 0;
  std::vector<std::jthread> slots;
  for (int slot = 1; slot <= SLOTS; ++slot) {
    slots.emplace_back([this, slot, until = started + seconds](std::stop_token stop) { run_slot(slot, until, stop); });
  }
  // Jobs under way at the end run to their end, within a limit; past it
  // they are cancelled.
  const auto limit = started + seconds + END_PATIENCE;
  auto ended = [this] {
    std::lock_guard lock(totals_guard_);
    return slots_ended_ == SLOTS;
  };
  while (!ended() && clock_type::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(ended()) << "jobs still running " << std::chrono::duration_cast<std::chrono::seconds>(END_PATIENCE).count()
                       << " s after the end of the run";
  slots.clear();  // asks any still running to stop, and joins them
  const double ran = std::chrono::duration<double>(clock_type::now() - started).count();

  // Each job thread has had a registry connection of its own.
  const soak::process_counts after = soak::settled_counts(before, SLOTS);
  EXPECT_TRUE(soak::nothing_more(before, after, SLOTS))
      << "the spooler process holds more than before the load: " << soak::describe(before, after);
  // A unit that ended during the soak has its exit status kept till now.
  EXPECT_EQ(unit_->stop(), 0) << "unitsim's exit status";
  EXPECT_GT(totals_.unit_resets, 0u) << "the unit's faults never struck";

  std::printf("soak jobs: %d at once for %.0f s (seed %" PRIu64 "): %" PRIu64 " jobs, %.1f MB, %" PRIu64
              " restarts; the unit reset %" PRIu64 " connections, went down %d times; the monitor cut off %" PRIu64
              "\n",
              SLOTS, ran, seed_, totals_.jobs, static_cast<double>(totals_.bytes) / 1e6, totals_.restarts,
              totals_.unit_resets, outages(), totals_.sender_aborts);
  std::printf("soak jobs: spooler process %s\n", soak::describe(before, after).c_str());
}

}  // namespace
