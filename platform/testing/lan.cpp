/*
 * Drives lan.sh as a child process: the constructor brings a LAN up under a random name, the
 * destructor takes it down, and argv_in wraps a command so that it runs inside. The name the
 * constructor settles on ties these calls together. Unit addresses are computed here from the
 * options alone, without asking the script.
 */
#include "platform/testing/lan.h"

#include <unistd.h>

#include <random>

#include "platform/testing/program.h"

namespace plat::testing {
namespace {

// lan.sh's exit code for "network namespaces cannot be used here".
constexpr int exit_unavailable = 77;
constexpr int up_timeout_seconds = 120;
constexpr int down_timeout_seconds = 60;

std::string random_name() {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  // Both bounds are inclusive and the array ends in a terminator, so its 37 bytes give indexes 0
  // to 35.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
  std::string name = "q";
  for (int i = 0; i < 6; ++i) name += letters[pick(seed)];
  return name;
}

std::string dotted(unsigned long number) {
  return std::to_string(number >> 24 & 255) + "." + std::to_string(number >> 16 & 255) + "." +
         std::to_string(number >> 8 & 255) + "." + std::to_string(number & 255);
}

}  // namespace

std::string test_lan::script() { return std::string(QUILLON_SOURCE_DIR) + "/tools/lan/lan.sh"; }

test_lan::test_lan(const lan_options& options) : options_(options) {
  // Only a name already taken leads to another attempt; after the third, up() stays false and
  // message() keeps the last output.
  for (int attempt = 0; attempt < 3; ++attempt) {
    name_ = random_name();
    std::vector<std::string> argv = {"/bin/bash", script(), "up", name_, "--owner", std::to_string(::getpid())};
    if (options_.units_a > 0) argv.insert(argv.end(), {"--units-a", std::to_string(options_.units_a)});
    if (options_.units_b > 0) argv.insert(argv.end(), {"--units-b", std::to_string(options_.units_b)});
    if (options_.big) argv.push_back("--big");
    const program_result result = run_program(argv, "", up_timeout_seconds);
    message_ = result.err.empty() ? "lan.sh up ended with " + std::to_string(result.exit_code) : result.err;
    if (result.exit_code == 0) {
      up_ = true;
      message_.clear();
      return;
    }
    // Only this exit code clears available(), which lets a test skip; after other failures it
    // stays true and up() tells of them.
    if (result.exit_code == exit_unavailable) {
      available_ = false;
      return;
    }
    // Another run holds this name: take another.
    if (result.err.find("exists already") == std::string::npos) return;
  }
}

test_lan::~test_lan() {
  if (up_) run_program({"/bin/bash", script(), "down", name_}, "", down_timeout_seconds);
}

std::vector<std::string> test_lan::argv_in(const std::string& host, const std::vector<std::string>& argv) const {
  std::vector<std::string> in = {"/bin/bash", script(), "exec", name_, host};
  in.insert(in.end(), argv.begin(), argv.end());
  return in;
}

std::string test_lan::unit_a(int index) const {
  // Adding the index to the whole number carries between bytes: with big set, index 255 gives
  // 10.231.5.0.
  const unsigned long first = options_.big ? (10ul << 24 | 231ul << 16 | 4ul << 8 | 1ul)
                                           : (10ul << 24 | 231ul << 16 | 1ul << 8 | 100ul);
  return dotted(first + static_cast<unsigned long>(index));
}

std::string test_lan::unit_b(int index) const {
  const unsigned long first = 10ul << 24 | 231ul << 16 | (options_.big ? 8ul : 2ul) << 8 | 100ul;
  return dotted(first + static_cast<unsigned long>(index));
}

}  // namespace plat::testing
