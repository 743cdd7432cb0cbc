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

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace plat::regdb {

inline constexpr int busy_timeout_ms = 30000;
inline constexpr int wal_checkpoint_pages = 256;
inline constexpr std::int64_t wal_size_limit = 1 << 20;

class connection {
 public:
  ~connection();
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;

  // This thread's connection to the current machine's registry, opened or
  // reopened as needed. Throws sqlite_failure when it cannot be opened.
  static connection& current();

  sqlite3* db() const { return db_; }

  // The prepared statement for `sql` (a string literal: its address is the
  // cache key), reset and without bindings when it was used before.
  sqlite3_stmt* prepared(const char* sql);

  // Changes whenever the database's contents change, by this connection or
  // any other, as of the last transaction this connection began.
  std::uint64_t data_version();

  // Unique to this opening of the database in this process.
  std::uint64_t serial() const { return serial_; }

 private:
  struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const file_identity&) const = default;
  };

  explicit connection(std::string file);
  bool still_current(const std::string& file) const;
  void configure();

  std::string file_;
  file_identity identity_;
  int pid_ = 0;
  std::uint64_t serial_ = 0;
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

}  // namespace plat::regdb
