/*
 * Reads a soak's length and seed from the environment, and weighs what the process holds after a
 * load against what it held before. Each count is a full snapshot taken from /proc and the
 * machine's handle counter. One polling loop serves both waits: for a baseline that holds still,
 * then for the counts to come back to that baseline. Registry database descriptors are told apart
 * by their path, so that they alone get an allowance.
 */
#include "soak/soak_support.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/handle_count.h"
#include "platform/machine.h"

namespace soak {

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

int entries_of(const char* folder) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

// The listing's own descriptor is among them, in every count alike.
std::map<int, std::string> open_descriptors() {
  std::map<int, std::string> open;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code gone;
    // Another thread may close a descriptor between the listing and this read; the error code lets
    // such an entry be skipped instead of throwing.
    const fs::path target = fs::read_symlink(entry.path(), gone);
    if (!gone) open.emplace(std::stoi(entry.path().filename().string()), target.string());
  }
  return open;
}

// Samples the counts every 100 ms until `done` holds of them or `limit`
// has passed; the last sample.
template <typename Done>
process_counts sample_until(Done done, std::chrono::seconds limit) {
  const auto deadline = clock_type::now() + limit;
  process_counts now = count_this_process();
  // `done` sees each sample exactly once and in order, which the stateful test in steady_counts
  // relies on.
  while (!done(now) && clock_type::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    now = count_this_process();
  }
  return now;
}

}  // namespace

std::chrono::seconds soak_seconds() {
  const char* text = std::getenv("QUILLON_SOAK_SECONDS");
  // Text that does not begin with a number gives 0 seconds, not the default.
  return std::chrono::seconds(text != nullptr ? std::strtoll(text, nullptr, 10) : 300);
}

std::uint64_t soak_seed() {
  const char* text = std::getenv("QUILLON_SOAK_SEED");
  return text != nullptr ? std::strtoull(text, nullptr, 10) : std::random_device{}();
}

std::size_t process_counts::registry_descriptors() const {
  // The links in /proc/self/fd show resolved paths, so a symbolic link in the registry's path
  // would otherwise match nothing.
  const std::string registry = fs::weakly_canonical(plat::registry_file()).string();
  std::size_t count = 0;
  for (const auto& [number, target] : descriptors) count += target == registry ? 1 : 0;
  return count;
}

bool process_counts::same_counts(const process_counts& other) const {
  return descriptors.size() == other.descriptors.size() && threads == other.threads && handles == other.handles;
}

bool nothing_more(const process_counts& before, const process_counts& after, std::size_t pooled) {
  const std::size_t others_before = before.descriptors.size() - before.registry_descriptors();
  const std::size_t others_after = after.descriptors.size() - after.registry_descriptors();
  // With `pooled` 20, 12 descriptors of which 3 registry may become 30 of which 21: the others
  // stay at 9, and 21 is within 23. A tenth other descriptor fails.
  return others_after <= others_before && after.registry_descriptors() <= before.registry_descriptors() + pooled &&
         after.threads <= before.threads && after.handles <= before.handles;
}

process_counts count_this_process() {
  process_counts counts;
  counts.descriptors = open_descriptors();
  counts.threads = entries_of("/proc/self/task");
  DWORD handles = 0;
  plat::get_process_handle_count(&handles);
  counts.handles = handles;
  return counts;
}

process_counts steady_counts(std::chrono::seconds limit) {
  process_counts last = count_this_process();
  int unchanged = 0;
  return sample_until(
      [&](const process_counts& now) {
        // Compares neighbouring samples, so any change starts the run of five again.
        unchanged = now.same_counts(last) ? unchanged + 1 : 0;
        last = now;
        return unchanged >= 5;
      },
      limit);
}

process_counts settled_counts(const process_counts& before, std::size_t pooled, std::chrono::seconds limit) {
  // The last sample comes back even when the limit ran out, so the caller has to test it again.
  return sample_until([&](const process_counts& now) { return nothing_more(before, now, pooled); }, limit);
}

std::string describe(const process_counts& before, const process_counts& after) {
  std::string text = "descriptors " + std::to_string(before.descriptors.size()) + " -> " +
                     std::to_string(after.descriptors.size()) + " (registry database " +
                     std::to_string(before.registry_descriptors()) + " -> " +
                     std::to_string(after.registry_descriptors()) + "), threads " + std::to_string(before.threads) +
                     " -> " + std::to_string(after.threads) + ", machine handles " + std::to_string(before.handles) +
                     " -> " + std::to_string(after.handles);
  const std::string registry = fs::weakly_canonical(plat::registry_file()).string();
  for (const auto& [number, target] : after.descriptors) {
    const auto found = before.descriptors.find(number);
    const bool listing = target.starts_with("/proc/");
    // A number that now leads to another target counts as new too; the /proc/ exclusion keeps out
    // the descriptor of the listing itself.
    if (target != registry && !listing && (found == before.descriptors.end() || found->second != target)) {
      text += "\n  new: " + std::to_string(number) + " " + target;
    }
  }
  return text;
}

}  // namespace soak
