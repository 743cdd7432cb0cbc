// What a job shows in CUPS while it runs (lpstat, the web pages): STATE:
// and INFO: lines on standard error, which CUPS reads from its backends.
// What the port tells of its unit (refusing, unreachable, taking no data) is
// told in its words when it changes, with the connecting-to-device reason
// set while the job waits for the unit; a restart is told with why and when;
// the share sent at most once a second.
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
  // Called by the job loop after every write and before every pause, and
  // when the port's status is set.
  void operator()(const plat::job_progress& progress);

 private:
  void line(const std::string& text);
  // An INFO: line of `text`, unless it is the last one told.
  void tell(const std::string& text);
  void set_connecting(bool on);

  std::string port_;
  std::FILE* out_;
  bool connecting_ = false;  // the connecting-to-device reason is set
  std::string told_;         // the last status told
  std::chrono::steady_clock::time_point last_share_{};
};
