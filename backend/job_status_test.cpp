/*
 * Feeds job_status hand-made progress reports and compares everything it prints with the expected
 * text. The helpers build one kind of report each, shown() plays them into a stream in memory, and
 * the table holds one course of a job per row.
 */
#include "backend/job_status.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The status is left at its default, so job_status takes the report as moving data and shows a
// share.
plat::job_progress sent(std::uint64_t bytes, std::uint64_t total) { return {1, bytes, total, 0, false}; }
// A report with the port's status, as the job loop makes it.
plat::job_progress told(std::uint64_t bytes, DWORD kind, const std::string& text) {
  // The total is fixed at 100, so the bytes given here read as a percentage.
  plat::job_progress progress{1, bytes, 100, 0, bytes == 0};
  progress.status = {kind, text};
  return progress;
}
plat::job_progress restarting(int restart, const std::string& text) {
  // The kind alone would print nothing. The restarting flag, which job_status looks at first, gets
  // the text told.
  plat::job_progress progress{1, 0, 100, restart, false, true, 1000ms};
  progress.status = {plat::PORT_STATUS_CONNECTION_LOST, text};
  return progress;
}

// The lines a job shows for `reports`, the job begun first.
std::string shown(const std::vector<plat::job_progress>& reports) {
  char* text = nullptr;
  std::size_t size = 0;
  // The stream allocates the buffer itself and sets text and size when it is flushed or closed.
  std::FILE* out = open_memstream(&text, &size);
  job_status status("Lab-1", out);
  status.connecting();
  for (const auto& report : reports) status(report);
  // Closing comes before the read, as text and size are final only then; the buffer outlives the
  // stream and is freed by hand.
  std::fclose(out);
  std::string lines(text, size);
  std::free(text);
  return lines;
}

// A row's reports follow each other well within a second, so the limit on shares applies: of 40,
// 70 and 100 out of 100, the 70 is dropped and the 100 passes because it equals the total.
TEST(JobStatus, WhatAJobShows) {
  // The connecting reason is already set here, so a unit that refuses at the start adds an INFO:
  // line but no second STATE: line.
  const std::string begun = "STATE: +connecting-to-device\nINFO: Connecting to the unit of Lab-1\n";
  struct row {
    const char* name;
    std::vector<plat::job_progress> reports;
    std::string lines;
  } rows[] = {
      {"a job in two writes: the first share at once, the last one always",
       {sent(40, 100), sent(70, 100), sent(100, 100)},
       begun + "STATE: -connecting-to-device\nINFO: Printing on Lab-1: 40%\nINFO: Printing on Lab-1: 100%\n"},
      {"a unit that refuses, then cannot be reached, told once each while the job waits",
       {told(0, plat::PORT_STATUS_REFUSED, "The unit refuses"), told(0, plat::PORT_STATUS_REFUSED, "The unit refuses"),
        told(0, plat::PORT_STATUS_UNREACHABLE, "The unit cannot be reached"), sent(100, 100)},
       begun + "INFO: The unit refuses\nINFO: The unit cannot be reached\n"
               "STATE: -connecting-to-device\nINFO: Printing on Lab-1: 100%\n"},
      {"a unit that stops taking data mid-job",
       {sent(50, 100), told(50, plat::PORT_STATUS_NOT_READING, "The unit takes no data"), sent(100, 100)},
       begun + "STATE: -connecting-to-device\nINFO: Printing on Lab-1: 50%\n"
               "STATE: +connecting-to-device\nINFO: The unit takes no data\n"
               "STATE: -connecting-to-device\nINFO: Printing on Lab-1: 100%\n"},
      {"a stream of unknown length",
       {sent(4096, 0)},
       begun + "STATE: -connecting-to-device\nINFO: Printing on Lab-1: 4 KB sent\n"},
      {"a job the unit lost: told with the restart, not before",
       {sent(30, 100), told(30, plat::PORT_STATUS_CONNECTION_LOST, "The unit broke off"),
        restarting(1, "The unit broke off; sending the job again"), sent(100, 100)},
       begun + "STATE: -connecting-to-device\nINFO: Printing on Lab-1: 30%\n"
               "INFO: The unit broke off; sending the job again\n"
               "INFO: Printing on Lab-1: 100%\n"},
  };
  for (const row& r : rows) EXPECT_EQ(shown(r.reports), r.lines) << r.name;
}

}  // namespace
