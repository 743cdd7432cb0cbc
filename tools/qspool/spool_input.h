// Standard input spooled to a file of the machine's spool folder, so that a
// job read from a pipe can be started again from its first byte. The file has
// no name: it is gone with the process however that ends, killed too.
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
  // A path that opens the spooled file while the object lives; empty before
  // take_stdin() has made it.
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};
