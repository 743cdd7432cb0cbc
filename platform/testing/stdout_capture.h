// What the process writes to standard output while the object lives: the
// descriptor is sent to a file of its own and put back by text().
//
// One at a time; the thread that made it reads it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/unique_descriptor.h"

namespace plat::testing {

class stdout_capture {
 public:
  stdout_capture() : file_(std::tmpfile()) {
    std::fflush(stdout);
    saved_.reset(::dup(STDOUT_FILENO));
    if (file_ != nullptr) ::dup2(::fileno(file_), STDOUT_FILENO);
  }
  ~stdout_capture() {
    restore();
    if (file_ != nullptr) std::fclose(file_);
  }
  stdout_capture(const stdout_capture&) = delete;
  stdout_capture& operator=(const stdout_capture&) = delete;

  // Everything written since the capture began; standard output is the
  // process's own again afterwards.
  std::string text() {
    restore();
    std::string captured;
    if (file_ == nullptr) return captured;
    std::rewind(file_);
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file_)) captured.append(buffer, got);
    return captured;
  }

 private:
  void restore() {
    if (!saved_) return;
    std::fflush(stdout);
    ::dup2(saved_.get(), STDOUT_FILENO);
    saved_.reset();
  }

  std::FILE* file_;
  unique_fd saved_;
};

}  // namespace plat::testing
