#include "backend/job_status.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace std::chrono_literals;

plat::job_progress sent(std::uint64_t bytes, std::uint64_t total) { return {1, bytes, total, 0, false}; }
plat::job_progress stalled(std::uint64_t bytes, std::uint64_t total) { return {1, bytes, total, 0, true}; }
plat::job_progress restarting(int restart, std::chrono::milliseconds pause) {
  return {1, 0, 100, restart, false, true, pause};
}

// The lines a job shows for `reports`, the job begun first.
std::string shown(const std::vector<plat::job_progress>& reports) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  job_status status("Lab-1", out);
  status.connecting();
  for (const auto& report : reports) status(report);
  std::fclose(out);
  std::string lines(text, size);
  std::free(text);
  return lines;
}

TEST(JobStatus, WhatAJobShows) {
  const std::string begun = "STATE: +connecting-to-device\nINFO: Connecting to the unit of Lab-1\n";
  struct row {
    const char* name;
    std::vector<plat::job_progress> reports;
    std::string lines;
  } rows[] = {
      {"a job in two writes: the first share at once, the last one always",
       {sent(40, 100), sent(70, 100), sent(100, 100)},
       begun + "STATE: -connecting-to-device\nINFO: Printing on Lab-1: 40%\nINFO: Printing on Lab-1: 100%\n"},
      {"a unit offline at first, told once",
       {stalled(0, 100), stalled(0, 100), sent(100, 100)},
       begun + "INFO: Waiting for the unit of Lab-1 (offline or busy)\n"
               "STATE: -connecting-to-device\nINFO: Printing on Lab-1: 100%\n"},
      {"a unit that stops taking data mid-job",
       {sent(50, 100), stalled(50, 100), sent(100, 100)},
       begun + "STATE: -connecting-to-device\nINFO: Printing on Lab-1: 50%\n"
               "STATE: +connecting-to-device\nINFO: Waiting for the unit of Lab-1 to take data\n"
               "STATE: -connecting-to-device\nINFO: Printing on Lab-1: 100%\n"},
      {"a stream of unknown length",
       {sent(4096, 0)},
       begun + "STATE: -connecting-to-device\nINFO: Printing on Lab-1: 4 KB sent\n"},
      {"a job the unit lost",
       {sent(30, 100), restarting(1, 1000ms), sent(100, 100)},
       begun + "STATE: -connecting-to-device\nINFO: Printing on Lab-1: 30%\n"
               "INFO: The unit of Lab-1 lost the job; sending it again from the start in 1 s (restart 1)\n"
               "INFO: Printing on Lab-1: 100%\n"},
  };
  for (const row& r : rows) EXPECT_EQ(shown(r.reports), r.lines) << r.name;
}

}  // namespace
