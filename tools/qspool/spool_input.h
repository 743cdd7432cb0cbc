// Standard input spooled to a file of the machine, so that a job read from a
// pipe can be started again from its first byte. The file is removed with
// the object.
#pragma once

#include <string>

class spooled_input {
 public:
  spooled_input() = default;
  ~spooled_input();
  spooled_input(const spooled_input&) = delete;
  spooled_input& operator=(const spooled_input&) = delete;

  // Copies all of standard input; false (with a message on stderr) on failure.
  bool take_stdin();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
