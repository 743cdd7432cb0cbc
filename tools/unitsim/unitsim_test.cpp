// Runs the unitsim program on loopback and prints to it with plain sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temp_machine.h"
#include "tools/unitsim/faults.h"
#include "tools/unitsim/testing/tcp_client.h"
#include "tools/unitsim/testing/unitsim_child.h"

namespace {

using namespace unitsim::testing;
namespace fs = std::filesystem;

std::uintmax_t size_or_zero(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
  return bytes;
}

std::string job_name(const std::string& address, int port, int seq, const char* suffix) {
  char text[64];
  std::snprintf(text, sizeof text, "%s-%d-%06d%s", address.c_str(), port, seq, suffix);
  return text;
}

class UnitsimTest : public ::testing::Test {
 protected:
  // A unit still running must stop cleanly: a crash or a sanitizer report
  // in the child shows as a bad status here.
  void TearDown() override {
    if (sim_.running()) {
      EXPECT_EQ(sim_.terminate(), 0);
    }
  }

  // Starts unitsim with `args` plus the jobs folder, ready file and a
  // random base port, trying other bases while the ports are taken.
  void start(const std::vector<std::string>& args) {
    std::mt19937 generator(std::random_device{}());
    // Below the usual ephemeral range, so that outgoing connections of the
    // machine do not sit on our ports.
    std::uniform_int_distribution<int> bases(2000, 3200);
    for (int attempt = 0; attempt < 30; ++attempt) {
      base_ = bases(generator) * 10;
      fs::remove(ready_file_);
      std::vector<std::string> line = {"--jobs", jobs_, "--ready-file", ready_file_,
                                       "--base-port", std::to_string(base_)};
      line.insert(line.end(), args.begin(), args.end());
      sim_.spawn(line);
      ASSERT_TRUE(wait_until([&] { return fs::exists(ready_file_) || sim_.exited().has_value(); }))
          << "unitsim never got ready";
      if (fs::exists(ready_file_)) return;
      const int status = *sim_.exited();
      ASSERT_EQ(status, exit_bind) << "unitsim failed to start";
    }
    FAIL() << "no free ports found";
  }

  std::string job_path(const std::string& address, int position, int seq, const char* suffix) const {
    return jobs_ + "/" + job_name(address, base_ + position, seq, suffix);
  }

  bool wait_for_file(const std::string& path, steady::duration limit = patience) const {
    return wait_until([&] { return fs::exists(path); }, limit);
  }

  // The job files ending in `suffix`, sorted.
  std::vector<std::string> files_ending(const std::string& suffix) const {
    std::vector<std::string> found;
    for (const std::string& name : names_in(jobs_)) {
      if (name.ends_with(suffix)) found.push_back(name);
    }
    return found;
  }

  // Ends every wait of the unit's faults now: a test holds a fault with a
  // wait far longer than any test until it has seen it, then lets go.
  void end_waits() { EXPECT_EQ(::kill(sim_.pid(), SIGUSR1), 0) << std::strerror(errno); }

  // Sends a whole job to a port and waits until it is stored as seq.
  void print(int position, const std::string& data, int seq, std::size_t chunk = 64 * 1024) {
    tcp_client c;
    ASSERT_EQ(c.connect(localhost, base_ + position), 0);
    ASSERT_EQ(c.send(data, chunk), 0);
    c.close();
    const std::string path = job_path(localhost, position, seq, ".job");
    ASSERT_TRUE(wait_for_file(path)) << path;
    EXPECT_TRUE(read_whole(path) == data) << path << " differs from what was sent";
  }

  const std::string localhost = "127.0.0.1";
  plat::testing::temp_machine machine_;
  std::string jobs_ = machine_.scratch() + "/jobs";
  std::string ready_file_ = machine_.scratch() + "/ready";
  int base_ = 0;
  unitsim_process sim_;
};

TEST_F(UnitsimTest, StoresEachConnectionAsOneJobFile) {
  ASSERT_NO_FATAL_FAILURE(start({"--unit", localhost}));
  const struct {
    std::size_t size;
    std::size_t chunk;
  } cases[] = {{0, 1}, {1, 1}, {4096, 512}, {10 * 1000 * 1000, 64 * 1024}, {4 << 20, 512}};
  int seq = 0;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + " in pieces of " + std::to_string(c.chunk));
    ++seq;
    ASSERT_NO_FATAL_FAILURE(print(1, random_bytes(c.size, static_cast<unsigned>(seq)), seq, c.chunk));
    expected.push_back(job_name(localhost, base_ + 1, seq, ".job"));
  }
  // Nothing else: no .part left behind.
  EXPECT_EQ(names_in(jobs_), expected);
}

TEST_F(UnitsimTest, PortsAndUnitsKeepTheirJobsApart) {
  ASSERT_NO_FATAL_FAILURE(start({"--unit", "127.0.0.1", "--unit", "127.0.0.2", "--ports", "2"}));

  const std::string ready = read_whole(ready_file_);
  for (const char* address : {"127.0.0.1", "127.0.0.2"}) {
    for (int position : {1, 2}) {
      const std::string line = std::string(address) + " " + std::to_string(base_ + position) + "\n";
      EXPECT_NE(ready.find(line), std::string::npos) << ready;
    }
  }

  struct target {
    std::string address;
    int position;
    std::string data;
    tcp_client connection;
  };
  std::vector<target> targets;
  for (const char* address : {"127.0.0.1", "127.0.0.2"}) {
    for (int position : {1, 2}) {
      targets.push_back({address, position, random_bytes(300 * 1000, static_cast<unsigned>(targets.size() + 7)), {}});
    }
  }
  // All four open at once, their bytes interleaved.
  for (auto& t : targets) ASSERT_EQ(t.connection.connect(t.address, base_ + t.position), 0) << t.address;
  for (std::size_t offset = 0; offset < 300 * 1000; offset += 50 * 1000) {
    for (auto& t : targets) ASSERT_EQ(t.connection.send(std::string_view(t.data).substr(offset, 50 * 1000)), 0);
  }
  for (auto& t : targets) t.connection.close();

  ASSERT_TRUE(wait_until([&] { return names_in(jobs_).size() == 4 && names_in(jobs_).back().ends_with(".job") &&
                                      names_in(jobs_).front().ends_with(".job"); }))
      << ::testing::PrintToString(names_in(jobs_));
  std::set<std::string> seqs;
  for (const auto& t : targets) {
    const std::string prefix = t.address + "-" + std::to_string(base_ + t.position) + "-";
    int found = 0;
    for (const auto& name : names_in(jobs_)) {
      if (name.rfind(prefix, 0) != 0) continue;
      ++found;
      ASSERT_TRUE(name.ends_with(".job")) << name;
      seqs.insert(name.substr(prefix.size(), 6));
      EXPECT_TRUE(read_whole(jobs_ + "/" + name) == t.data) << name;
    }
    EXPECT_EQ(found, 1) << prefix;
  }
  EXPECT_EQ(seqs, (std::set<std::string>{"000001", "000002", "000003", "000004"}));
}

// Held, the ports refuse until the test has seen it and lets them come up;
// timed, they come up by themselves, and never before their time.
TEST_F(UnitsimTest, RefusesConnectionsUntilTheUnitComesOnline) {
  const struct {
    const char* name;
    const char* refuse_for;
    bool held;
  } cases[] = {{"held until signalled", "3600000", true}, {"for 1500 ms", "1500", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = steady::now();
    ASSERT_NO_FATAL_FAILURE(start({"--unit", localhost, "--refuse-for", c.refuse_for}));
    tcp_client client;
    if (c.held) {
      EXPECT_EQ(client.connect(localhost, base_ + 1), ECONNREFUSED);
      EXPECT_EQ(client.connect(localhost, base_ + 2), ECONNREFUSED);
      end_waits();
    }
    int result = -1;
    ASSERT_TRUE(wait_until([&] { return (result = client.connect(localhost, base_ + 1)) != ECONNREFUSED; }));
    ASSERT_EQ(result, 0) << std::strerror(result);
    if (!c.held) {
      EXPECT_GE(steady::now() - started, 1500ms);
    }

    const std::string data = random_bytes(100000, 3);
    ASSERT_EQ(client.send(data), 0);
    client.close();
    ASSERT_TRUE(wait_for_file(job_path(localhost, 1, 1, ".job")));
    EXPECT_TRUE(read_whole(job_path(localhost, 1, 1, ".job")) == data);
    ASSERT_NO_FATAL_FAILURE(print(2, "second port", 2));
    ASSERT_EQ(sim_.terminate(), 0);
    fs::remove_all(jobs_);
  }
}

TEST_F(UnitsimTest, ResetsTheFirstConnectionsAfterNBytes) {
  const struct {
    const char* option;
    std::size_t after;
    int times;
  } cases[] = {{"64K", 65536, 1}, {"100000:2", 100000, 2}, {"0", 0, 1}};
  const std::string data = random_bytes(1 << 20, 11);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("--reset-after ") + c.option);
    ASSERT_NO_FATAL_FAILURE(start({"--unit", localhost, "--reset-after", c.option}));

    for (int seq = 1; seq <= c.times; ++seq) {
      tcp_client sender;
      ASSERT_EQ(sender.connect(localhost, base_ + 1), 0);
      int error = sender.send(data);
      // Everything may fit in the socket buffers; the reset shows then.
      if (error == 0) error = sender.wait_for_end();
      EXPECT_TRUE(error == ECONNRESET || error == EPIPE) << "sender saw: " << std::strerror(error);

      const std::string path = job_path(localhost, 1, seq, ".reset");
      ASSERT_TRUE(wait_for_file(path)) << path;
      EXPECT_TRUE(read_whole(path) == data.substr(0, c.after)) << "size " << size_or_zero(path);
    }
    // The job sent again from its first byte arrives whole.
    ASSERT_NO_FATAL_FAILURE(print(1, data, c.times + 1));

    ASSERT_EQ(sim_.terminate(), 0);
    fs::remove_all(jobs_);
  }
}

TEST_F(UnitsimTest, ResetsTheFirstConnectionsWhenTheirSenderHasSentAll) {
  ASSERT_NO_FATAL_FAILURE(start({"--unit", localhost, "--reset-at-end", "2"}));
  const std::string data = random_bytes(300000, 13);
  for (int seq = 1; seq <= 2; ++seq) {
    tcp_client sender;
    ASSERT_EQ(sender.connect(localhost, base_ + 1), 0);
    ASSERT_EQ(sender.send(data), 0);
    sender.shutdown_sending();
    EXPECT_EQ(sender.wait_for_end(), ECONNRESET) << "a reset, not an orderly end";
    const std::string path = job_path(localhost, 1, seq, ".reset");
    ASSERT_TRUE(wait_for_file(path)) << path;
    EXPECT_TRUE(read_whole(path) == data) << "size " << size_or_zero(path);
  }
  ASSERT_NO_FATAL_FAILURE(print(1, data, 3));
}

// Every connection draws its reset: a long job within the first 64 KiB, a
// short one, which ends before any likely point of a 1 GiB range, at its
// end with every byte taken.
TEST_F(UnitsimTest, RandomResetsCutConnectionsAtARandomByteOrAtTheirEnd) {
  const struct {
    const char* option;
    std::size_t size;
    std::size_t least_kept;
    std::size_t most_kept;
  } cases[] = {{"100:64K", 1 << 20, 0, 64 * 1024}, {"100:1G", 1000, 1000, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("--random-resets ") + c.option);
    ASSERT_NO_FATAL_FAILURE(start({"--unit", localhost, "--random-resets", c.option}));
    const std::string data = random_bytes(c.size, 17);
    for (int seq = 1; seq <= 3; ++seq) {
      tcp_client sender;
      ASSERT_EQ(sender.connect(localhost, base_ + 1), 0);
      int error = sender.send(data);
      if (error == 0) {
        sender.shutdown_sending();
        error = sender.wait_for_end();
      }
      EXPECT_TRUE(error == ECONNRESET || error == EPIPE) << "sender saw: " << std::strerror(error);
      const std::string path = job_path(localhost, 1, seq, ".reset");
      ASSERT_TRUE(wait_for_file(path)) << path;
      const std::string kept = read_whole(path);
      EXPECT_GE(kept.size(), c.least_kept);
      EXPECT_LE(kept.size(), c.most_kept);
      EXPECT_TRUE(kept == data.substr(0, kept.size())) << "size " << kept.size();
    }
    ASSERT_EQ(sim_.terminate(), 0);
    fs::remove_all(jobs_);
  }
}

// The unit goes down: the open connections are reset, new ones are refused
// until the outage ends, then it takes jobs again. Each outage here lasts
// until the test ends it, so that the test sees it however slowly it runs;
// a unit found down when the test needs it up is brought up.
TEST_F(UnitsimTest, OutagesResetConnectionsAndRefuseNewOnesUntilTheyEnd) {
  ASSERT_NO_FATAL_FAILURE(start({"--unit", localhost, "--outages", "300:3600000"}));
  const std::string data = random_bytes(1000, 19);
  // A connection of ours, open until an outage resets it. The unit may go
  // down before it has taken the connection; then nothing is kept, and the
  // test tries again.
  std::vector<std::string> kept;
  ASSERT_TRUE(wait_until([&] {
    tcp_client sender;
    const int connected = sender.connect(localhost, base_ + 1);
    if (connected == ECONNREFUSED) end_waits();
    if (connected != 0) return false;
    int end = sender.send(data);
    if (end == 0) end = sender.wait_for_end();
    EXPECT_EQ(end, ECONNRESET) << std::strerror(end);
    // The unit stays down now: its jobs are all stored, the last ones just
    // after the reset.
    EXPECT_TRUE(wait_until([&] { return files_ending(".part").empty(); }));
    kept = files_ending(".reset");
    return !kept.empty();
  }));
  ASSERT_EQ(kept.size(), 1u) << ::testing::PrintToString(kept);
  const std::string bytes = read_whole(jobs_ + "/" + kept[0]);
  EXPECT_TRUE(bytes == data.substr(0, bytes.size())) << "size " << bytes.size();
  tcp_client refused;
  EXPECT_EQ(refused.connect(localhost, base_ + 1), ECONNREFUSED);
  EXPECT_EQ(refused.connect(localhost, base_ + 2), ECONNREFUSED);

  end_waits();
  // A job gets through between outages.
  const std::string job = random_bytes(5000, 23);
  EXPECT_TRUE(wait_until([&] {
    tcp_client c;
    const int connected = c.connect(localhost, base_ + 1);
    if (connected == ECONNREFUSED) end_waits();
    if (connected != 0 || c.send(job) != 0) return false;
    c.shutdown_sending();
    if (c.wait_for_end() != 0) return false;
    // The file gets its final name just after the close.
    return wait_until([&] {
      for (const std::string& name : files_ending(".job")) {
        if (read_whole(jobs_ + "/" + name) == job) return true;
      }
      return false;
    });
  }));
}

// Outages end by themselves: a connection taken after the unit was seen
// down comes no sooner than the end of the first outage, whose start the
// seed tells.
TEST_F(UnitsimTest, OutagesEndAfterTheirLength) {
  unitsim::fault_options faults;
  faults.outage_every = 300ms;
  faults.outage_for = 1000ms;
  faults.seed = 29;
  const auto first_outage = unitsim::fault_plan(faults).draw_outage_gap();
  const auto started = steady::now();
  ASSERT_NO_FATAL_FAILURE(start({"--unit", localhost, "--outages", "300:1000", "--seed", "29"}));
  tcp_client c;
  ASSERT_TRUE(wait_until([&] { return c.connect(localhost, base_ + 1) == ECONNREFUSED; })) << "never down";
  ASSERT_TRUE(wait_until([&] { return c.connect(localhost, base_ + 1) == 0; })) << "never up again";
  EXPECT_GE(steady::now() - started, first_outage + faults.outage_for);
}

// What the waiting costs in CPU is measured in bench/run.sh (P3).
TEST_F(UnitsimTest, ReadRateSlowsTheSink) {
  const struct {
    const char* option;
    double rate;  // bytes per second
    std::size_t size;
  } cases[] = {{"64K", 65536, 64 * 1024}, {"1M", 1048576, 1536 * 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("--read-rate ") + c.option);
    ASSERT_NO_FATAL_FAILURE(start({"--unit", localhost, "--read-rate", c.option}));
    const std::string data = random_bytes(c.size, 5);
    const auto started = steady::now();
    tcp_client c1;
    ASSERT_EQ(c1.connect(localhost, base_ + 1), 0);
    ASSERT_EQ(c1.send(data), 0);
    c1.close();
    const std::string path = job_path(localhost, 1, 1, ".job");
    ASSERT_TRUE(wait_for_file(path));
    const std::chrono::duration<double> took = steady::now() - started;
    const double nominal = static_cast<double>(c.size) / c.rate;
    EXPECT_GE(took.count(), nominal * 0.6);
    EXPECT_TRUE(read_whole(path) == data);
    ASSERT_EQ(sim_.terminate(), 0);
    fs::remove_all(jobs_);
  }
}

TEST_F(UnitsimTest, SlowUnitKeepsItsReceiveBufferSmall) {
  // At 1 KiB/s all the sender can queue is what the socket buffers hold.
  // With the sender's own buffer small, that is mostly the unit's: some
  // 25 KiB with the small buffer of a slow unit, over 120 KiB (the kernel's
  // default) without.
  ASSERT_NO_FATAL_FAILURE(start({"--unit", localhost, "--read-rate", "1K"}));
  const auto started = steady::now();
  tcp_client c;
  c.set_send_buffer(16 * 1024);
  ASSERT_EQ(c.connect(localhost, base_ + 1), 0);
  const std::string data = random_bytes(4 << 20, 6);
  const std::size_t queued = c.send_for(data, 1s);
  const std::uintmax_t read = size_or_zero(job_path(localhost, 1, 1, ".part"));
  const std::chrono::duration<double> since = steady::now() - started;
  EXPECT_LT(queued, 120u * 1000);
  // What it read took it at least a second per KiB, however long the test took.
  EXPECT_LE(static_cast<double>(read), 1024 * since.count()) << read << " bytes in " << since.count() << " s";
}

// Held, a stall lasts until the test has seen it and lets the unit read
// on, and the rest comes without another; timed, it lasts its length.
TEST_F(UnitsimTest, StallsEveryConnectionOnceAfterNBytes) {
  const struct {
    const char* name;
    const char* stall_ms;
    bool held;
  } cases[] = {{"held until signalled", "3600000", true}, {"for 1500 ms", "1500", false}};
  const std::string data = random_bytes(400000, 9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(start({"--unit", localhost, "--stall-after", "100000", "--stall-ms", c.stall_ms}));
    for (int seq = 1; seq <= 2; ++seq) {
      SCOPED_TRACE("connection " + std::to_string(seq));
      const auto started = steady::now();
      tcp_client client;
      ASSERT_EQ(client.connect(localhost, base_ + 2), 0);
      std::size_t sent = 0;
      if (c.held) {
        const std::string part = job_path(localhost, 2, seq, ".part");
        ASSERT_TRUE(wait_until([&] {
          sent += client.send_some(std::string_view(data).substr(sent));
          return size_or_zero(part) >= 100000;
        })) << size_or_zero(part);
        // Not a byte more while it stalls.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(size_or_zero(part), 100000u);
        end_waits();
      }
      ASSERT_EQ(client.send(std::string_view(data).substr(sent)), 0);
      client.close();
      const std::string path = job_path(localhost, 2, seq, ".job");
      ASSERT_TRUE(wait_for_file(path));
      if (!c.held) {
      EXPECT_GE(steady::now() - started, 1500ms);
    }
      EXPECT_TRUE(read_whole(path) == data);
    }
    ASSERT_EQ(sim_.terminate(), 0);
    fs::remove_all(jobs_);
  }
}

TEST_F(UnitsimTest, SenderResetIsKeptAsAborted) {
  ASSERT_NO_FATAL_FAILURE(start({"--unit", localhost}));
  tcp_client c;
  ASSERT_EQ(c.connect(localhost, base_ + 1), 0);
  const std::string data = random_bytes(1000, 4);
  ASSERT_EQ(c.send(data), 0);
  ASSERT_TRUE(wait_until([&] { return size_or_zero(job_path(localhost, 1, 1, ".part")) == 1000; }));
  c.abort();
  const std::string path = job_path(localhost, 1, 1, ".aborted");
  ASSERT_TRUE(wait_for_file(path));
  EXPECT_TRUE(read_whole(path) == data);
}

TEST_F(UnitsimTest, StopSignalStoresOpenJobsAndExitsCleanly) {
  ASSERT_NO_FATAL_FAILURE(start({"--unit", localhost}));
  tcp_client c;
  ASSERT_EQ(c.connect(localhost, base_ + 1), 0);
  const std::string data = random_bytes(5000, 8);
  ASSERT_EQ(c.send(data), 0);
  ASSERT_TRUE(wait_until([&] { return size_or_zero(job_path(localhost, 1, 1, ".part")) == 5000; }));

  EXPECT_EQ(sim_.terminate(), 0);
  EXPECT_EQ(names_in(jobs_), (std::vector<std::string>{job_name(localhost, base_ + 1, 1, ".job")}));
  EXPECT_TRUE(read_whole(job_path(localhost, 1, 1, ".job")) == data);
  // The unit is gone with its ports.
  tcp_client late;
  EXPECT_EQ(late.connect(localhost, base_ + 1), ECONNREFUSED);
}

TEST_F(UnitsimTest, PortsInUseStopItWithStatus3) {
  // Also while the first one holds its ports without listening yet.
  for (const std::vector<std::string>& first : {std::vector<std::string>{}, {"--refuse-for", "3600000"}}) {
    SCOPED_TRACE(::testing::PrintToString(first));
    std::vector<std::string> args = {"--unit", localhost};
    args.insert(args.end(), first.begin(), first.end());
    ASSERT_NO_FATAL_FAILURE(start(args));
    unitsim_process second;
    const std::string other_ready = machine_.scratch() + "/ready2";
    second.spawn({"--jobs", jobs_, "--ready-file", other_ready, "--unit",
                  localhost + ":" + std::to_string(base_) + ":1"});
    EXPECT_EQ(second.wait(), exit_bind);
    EXPECT_FALSE(fs::exists(other_ready));
    // The first one goes on as before.
    if (first.empty()) {
      ASSERT_NO_FATAL_FAILURE(print(1, "still here", 1));
    } else {
      tcp_client c;
      EXPECT_EQ(c.connect(localhost, base_ + 1), ECONNREFUSED);
    }
    ASSERT_EQ(sim_.terminate(), 0);
  }
}

TEST_F(UnitsimTest, CommandLineStatus) {
  const std::string out = machine_.scratch() + "/stdout";
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--help"}, 0},
      {{}, exit_usage},
      {{"--jobs", jobs_}, exit_usage},
      {{"--jobs", jobs_, "--unit", localhost, "--frobnicate"}, exit_usage},
      {{"--jobs", jobs_, "--unit", "127.0.0.1:99999"}, exit_usage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    unitsim_process run;
    run.spawn(c.args, out);
    EXPECT_EQ(run.wait(), c.status);
    if (c.status == 0) {
      const std::string help = read_whole(out);
      for (const char* option : {"--jobs", "--unit", "--ready-file", "--refuse-for", "--read-rate",
                                 "--reset-after", "--reset-at-end", "--stall-after", "--stall-ms", "--random-resets",
                                 "--outages", "--seed", "--protocols",
                                 "--tlm-socket", "--http-socket", "--http-port", "--ipx-network", "--netware-server"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
      }
    }
  }
}

}  // namespace
