/*
 * Makes a fresh folder and points QUILLON_ROOT at it, for this process and the programs it starts
 * from then on. The destructor restores the variable and deletes the folder. The environment
 * belongs to the whole process, so objects that overlap must end in reverse order of their making.
 */
#include "platform/testing/temp_machine.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace plat::testing {

temp_machine::temp_machine() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillon-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  // had_previous_ tells a variable that was set but empty from one that was not set.
  if (const char* old = std::getenv("QUILLON_ROOT")) {
    had_previous_ = true;
    previous_ = old;
  }
  ::setenv("QUILLON_ROOT", root_.c_str(), 1);
  // A test's machine starts without a browser registration unless the test
  // names a browser.
  ::setenv("QUILLON_BROWSER", "", 0);
  std::filesystem::create_directories(scratch());
}

temp_machine::~temp_machine() {
  if (had_previous_) {
    ::setenv("QUILLON_ROOT", previous_.c_str(), 1);
  } else {
    ::unsetenv("QUILLON_ROOT");
  }
  // With an error code, a file that cannot be removed does not make the destructor throw.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string temp_machine::scratch() const { return root_ + "/scratch"; }

static std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

std::string bin_dir() { return env_or("QUILLON_BIN", "."); }
std::string lib_dir() { return env_or("QUILLON_LIB", "."); }

}  // namespace plat::testing
