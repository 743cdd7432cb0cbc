// Internal to the platform library: each thread's own connection to the
// machine's registry database. It is opened on the thread's first registry
// call and kept, with its prepared statements, until the thread ends; it is
// opened afresh when the machine folder changes (QUILLON_ROOT), when the
// database file was replaced or removed (another inode), and in a forked
// child, which leaves its parent's connection alone. A file put in the
// registry's place while processes use it is what each of them reads from
// its next call on.
//
// The database runs an ordinary write-ahead log: SQLite checkpoints it every
// `wal_checkpoint_pages` pages and cuts it back to `wal_size_limit` bytes when
// it starts over; the last connection to close removes it. Commits are synced
// (synchronous=FULL), so an acknowledged write outlives a killed writer and a
// power cut. Waits for another writer's lock go to SQLite's busy handler.
//
// Thread-safety: a connection belongs to the thread that opened it and is
// never shared, so it needs no lock; SQLite's own file locks order the
// threads and processes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace plat::regdb {

// A state of the database's contents as one connection sees it (see stamp()).
struct contents_stamp {
  std::uint64_t connection = 0;  // the connection's serial
  // From the log index header: its commit counter, its last valid frame and
  // the log's two salts, which change when the log starts over.
  std::uint32_t commits = 0;
  std::uint32_t last_frame = 0;
  std::uint32_t salts[2] = {};
  bool operator==(const contents_stamp&) const = default;
};

inline constexpr int busy_timeout_ms = 30000;
inline constexpr int wal_checkpoint_pages = 256;
inline constexpr std::int64_t wal_size_limit = 1 << 20;

class connection {
 public:
  ~connection();
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;

  // How closely `current` looks whether the file was replaced: on every
  // call, or at most every `file_check_interval` (for the settings cache,
  // which is asked hundreds of times a second; every registry call looks).
  enum class file_check { every_call, at_intervals };
  static constexpr std::chrono::milliseconds file_check_interval{100};

  // This thread's connection to the current machine's registry, opened or
  // reopened as needed. Throws sqlite_failure when it cannot be opened.
  static connection& current(file_check check = file_check::every_call);

  sqlite3* db() const { return db_; }

  // The prepared statement for `sql` (a string literal: its address is the
  // cache key), reset and without bindings when it was used before.
  sqlite3_stmt* prepared(const char* sql);

  // Names the database's contents as of now: equal stamps mean that no
  // transaction was committed in between, by any connection. It is read
  // from the log's shared index, which SQLite keeps mapped (its header
  // counts the commits), without a transaction. Throws sqlite_failure.
  contents_stamp stamp();

  // Unique to this opening of the database in this process.
  std::uint64_t serial() const { return serial_; }

 private:
  struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const file_identity&) const = default;
  };

  connection(std::string file, std::string environment);
  bool still_current(const std::string& environment, file_check check);
  void configure();
  // The log index's header, or null while this connection has not mapped it.
  const volatile std::uint32_t* log_index_header();

  std::string file_;
  std::string environment_;
  file_identity identity_;
  std::chrono::steady_clock::time_point file_checked_;
  std::uint64_t forks_ = 0;
  std::uint64_t serial_ = 0;
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

}  // namespace plat::regdb
