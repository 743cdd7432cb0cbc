// Several spooler threads at once: jobs on different ports, opens, port
// enumerations and list reloads running together. Run under ThreadSanitizer.
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <random>

#include "monitor/testing/monitor_test_support.h"
#include "platform/trace.h"

namespace {

using PortConcurrencyTest = MonitorTest;

// Six jobs go to six units while one thread enumerates and another opens a missing name, so list
// reloads overlap the opens and writes. Each unit must receive its own job byte for byte.
TEST_F(PortConcurrencyTest, JobsOnDifferentPortsWithEnumerationsAndReloads) {
  constexpr int JOBS = 6;
  std::vector<std::unique_ptr<loopback_unit>> units;
  std::vector<std::string> lines;
  for (int i = 0; i < JOBS; ++i) {
    units.push_back(std::make_unique<loopback_unit>());
    lines.push_back(printer_line("P" + std::to_string(i), units.back()->port()));
  }
  write_list(lines);
  ASSERT_TRUE(initialize());
  plat::set_trace_sink(nullptr);  // thousands of lines; none is looked at

  std::atomic<bool> done{false};
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  // The result is ignored: what counts is that each call rewrites master_list while the jobs run.
  std::thread enumerator([&] {
    while (!done) {
      DWORD needed = 0, returned = 0;
      std::vector<BYTE> buffer(8192);
      KivEnumPorts(nullptr, 2, buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &returned);
      pause();
    }
  });
  std::thread opener([&] {
    // Opens of a name the list lacks reload it each time.
    while (!done) {
      plat::port_handle_t handle = -1;
      if (KivOpenPort(spooler_text("Missing").get(), &handle)) KivClosePort(handle);
      pause();
    }
  });

  std::vector<std::string> jobs(JOBS);
  std::vector<std::thread> spoolers;
  for (int i = 0; i < JOBS; ++i) {
    // Seeding with i makes each job's bytes repeatable and different from the others. The lengths
    // differ too, from 300000 to 305000, so mixed-up streams fail the comparison.
    std::mt19937 generator(static_cast<unsigned>(i));
    jobs[i].resize(300000 + static_cast<std::size_t>(i) * 1000);
    for (char& c : jobs[i]) c = static_cast<char>(generator());
    spoolers.emplace_back([&, i] {
      plat::port_handle_t handle = -1;
      ASSERT_TRUE(KivOpenPort(spooler_text("P" + std::to_string(i)).get(), &handle));
      ASSERT_TRUE(KivStartDocPort(handle, spooler_text("printer").get(), static_cast<DWORD>(i + 1), 1, nullptr));
      std::size_t sent = 0;
      // A write may take fewer bytes than offered, so the loop goes on from the count in written.
      while (sent < jobs[i].size()) {
        DWORD written = 0;
        ASSERT_TRUE(KivWritePort(handle, reinterpret_cast<const BYTE*>(jobs[i].data() + sent),
                                 static_cast<DWORD>(jobs[i].size() - sent), &written));
        sent += written;
      }
      EXPECT_TRUE(KivEndDocPort(handle));
      EXPECT_TRUE(KivClosePort(handle));
    });
  }
  for (std::thread& spooler : spoolers) spooler.join();
  // Set only after the jobs are joined, so reloads continue until the last job has closed its
  // port; both loops then end and can be joined.
  done = true;
  enumerator.join();
  opener.join();
  for (int i = 0; i < JOBS; ++i) EXPECT_EQ(units[i]->received(), jobs[i]) << "job " << i;
}

TEST_F(PortConcurrencyTest, OneHandleNeverGoesToTwoOpeners) {
  loopback_unit unit;
  write_list({printer_line("Shared", unit.port())});
  ASSERT_TRUE(initialize());
  std::atomic<int> opened{0};
  std::vector<std::thread> openers;
  // With ten more openers than handles, 30 threads compete for 20. The vector has its full size
  // beforehand and each thread writes its own element, so it needs no lock.
  std::vector<plat::port_handle_t> handles(PORT_COUNT + 10, -1);
  for (std::size_t i = 0; i < handles.size(); ++i) {
    openers.emplace_back([&, i] {
      if (KivOpenPort(spooler_text("Shared").get(), &handles[i])) ++opened;
    });
  }
  for (std::thread& opener : openers) opener.join();
  EXPECT_EQ(opened.load(), PORT_COUNT);
  std::vector<int> seen(PORT_COUNT, 0);
  for (const plat::port_handle_t handle : handles) {
    // An open that fails is expected to leave -1, which is skipped. No handle is closed before
    // this count, so each index must turn up exactly once.
    if (handle >= 0) ++seen[handle];
  }
  for (int i = 0; i < PORT_COUNT; ++i) EXPECT_EQ(seen[i], 1) << "handle " << i;
  for (int i = 0; i < PORT_COUNT; ++i) EXPECT_TRUE(KivClosePort(i));
}

}  // namespace
