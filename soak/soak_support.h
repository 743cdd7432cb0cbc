// What the soak programs share: how long a soak runs, and what a process
// holds of the host (descriptors and threads, from /proc) and of the
// stand-in machine (its handles), counted before and after the load.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace soak {

// QUILLON_SOAK_SECONDS, 300 when it is not set.
std::chrono::seconds soak_seconds();
// QUILLON_SOAK_SEED, or a seed of its own; told in the summary so that a
// run can be played again.
std::uint64_t soak_seed();

struct process_counts {
  std::map<int, std::string> descriptors;  // /proc/self/fd: number -> what it is
  int threads = 0;                         // /proc/self/task
  unsigned long handles = 0;               // get_process_handle_count

  // Descriptors of the machine's registry database.
  std::size_t registry_descriptors() const;
  // The same counts: descriptors may be others of the same number.
  bool same_counts(const process_counts& other) const;
};

process_counts count_this_process();

// Whether `after` holds nothing more than `before`: as many threads,
// machine handles and descriptors, except that up to `pooled` more may be
// descriptors of the registry database. SQLite keeps the descriptor of a
// connection that closes while other connections of the process hold the
// database open (closing it would drop their POSIX locks) and hands it to
// the next connection that opens it, so these are bounded by the
// connections once open at the same time (a thread's each), not by the
// load: a leak would pass any small bound within minutes.
bool nothing_more(const process_counts& before, const process_counts& after, std::size_t pooled);

// The counts once they have held still for half a second (threads that
// are ending gone), or as they are after `limit`.
process_counts steady_counts(std::chrono::seconds limit = std::chrono::seconds(30));

// Waits up to `limit` for nothing_more(before, now, pooled) to hold, as
// threads that are ending and connections that are closing let go; the
// counts then.
process_counts settled_counts(const process_counts& before, std::size_t pooled,
                              std::chrono::seconds limit = std::chrono::seconds(30));

// "descriptors 12 -> 14 (registry database 3 -> 5), threads 2 -> 2,
// machine handles 0 -> 0", and the other descriptors open after that were
// not before.
std::string describe(const process_counts& before, const process_counts& after);

}  // namespace soak
