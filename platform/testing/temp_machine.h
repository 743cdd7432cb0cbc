// A throw-away stand-in machine for one test: a fresh folder named by
// QUILLON_ROOT while the object lives, removed with everything in it after.
// Its registry registers no browser for ".htm" (QUILLON_BROWSER is set empty
// for the process unless it is set already).
#pragma once

#include <string>

namespace plat::testing {

class temp_machine {
 public:
  temp_machine();
  ~temp_machine();
  temp_machine(const temp_machine&) = delete;
  temp_machine& operator=(const temp_machine&) = delete;

  const std::string& root() const { return root_; }

  // A scratch folder inside the machine folder, for files a test makes.
  std::string scratch() const;

 private:
  std::string root_;
  std::string previous_;
  bool had_previous_ = false;
};

// The build tree's program and library folders (set by ctest).
std::string bin_dir();
std::string lib_dir();

}  // namespace plat::testing
