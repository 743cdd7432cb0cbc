// Sets (or, with nothing, unsets) environment variables for one scope and
// puts them back as they were when it ends.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace plat::testing {

class env_guard {
 public:
  env_guard() = default;
  env_guard(const env_guard&) = delete;
  env_guard& operator=(const env_guard&) = delete;

  void set(const char* name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
    put(name, value);
  }
  ~env_guard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) put(it->name.c_str(), it->value);
  }

 private:
  static void put(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  struct saved {
    std::string name;
    std::optional<std::string> value;
  };
  std::vector<saved> saved_;
};

}  // namespace plat::testing
