// Writes an install log (see install_log.h) while the installation goes on:
// every entry is on disk before add() returns, so the log lists what was
// made whenever and however the installation stops. One writer per log; not
// safe for use from several threads.
#pragma once

#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "installer/install_log.h"
#include "platform/unique_descriptor.h"

namespace install_log {

class writer {
 public:
  writer() = default;
  writer(const writer&) = delete;
  writer& operator=(const writer&) = delete;

  // Opens the log at `path` and adds `first`. An install log of this form
  // already there is continued, its entries counting as listed; anything
  // else there is replaced by a new log. Returns the cause on failure, when
  // a new log is gone again.
  std::error_code open(const std::string& path, const std::vector<entry>& first);

  // Appends `e` unless the log lists it already; the cause on failure.
  std::error_code add(const entry& e);

  const std::string& path() const { return path_; }

 private:
  // Writes `text` and the entries not listed yet, and syncs; on failure
  // the log is as it was.
  std::error_code append(std::string text, const std::vector<entry>& entries);

  plat::unique_fd fd_;
  std::size_t size_ = 0;  // the log's length up to its last whole line
  std::string path_;
  std::set<std::string> listed_;
};

}  // namespace install_log
