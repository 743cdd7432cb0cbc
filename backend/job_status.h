// What a job shows in CUPS while it runs (lpstat, the web pages): STATE:
// and INFO: lines on standard error, which CUPS reads from its backends.
// Waiting for the unit and sending again after the unit lost the job are
// told when they happen; the share sent at most once a second.
//
// Not thread-safe: the job's thread reports.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/spooler.h"

class job_status {
 public:
  // Reports on `out` about a job on port `port`.
  job_status(std::string port, std::FILE* out);

  // The job has begun: it connects to the unit.
  void connecting();
  // Called by the job loop after every write and before every pause.
  void operator()(const plat::job_progress& progress);

 private:
  void line(const std::string& text);

  std::string port_;
  std::FILE* out_;
  bool connecting_ = false;  // the connecting-to-device reason is set
  bool waiting_ = false;     // the unit takes nothing
  std::chrono::steady_clock::time_point last_share_{};
};
