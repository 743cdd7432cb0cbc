#include "platform/registry_connection.h"

#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser_registration.h"
#include "platform/host_files.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/registry_failure.h"

namespace plat::regdb {
namespace {

constexpr int schema_version = 1;

// Names compare with NOCASE (ASCII folding) but keep their spelling. Row ids
// of keys are never reused (AUTOINCREMENT), so a handle to a deleted key can
// never find another key in its place.
constexpr const char* schema_sql = R"sql(
  CREATE TABLE IF NOT EXISTS reg_keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER NOT NULL,
    name TEXT NOT NULL COLLATE NOCASE,
    UNIQUE(parent, name));
  CREATE TABLE IF NOT EXISTS reg_values(
    key_id INTEGER NOT NULL,
    name TEXT NOT NULL COLLATE NOCASE,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY(key_id, name)) WITHOUT ROWID;
  INSERT OR IGNORE INTO reg_keys(id, parent, name) VALUES(1, 0, '');
  PRAGMA user_version = 1;
)sql";

void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) throw_failure(db, rc);
}

void exec(sqlite3* db, const char* sql) { check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

// Switching a fresh file to WAL needs the file to itself, and that wait is
// not always left to the busy handler; so wait here.
void enter_wal_mode(sqlite3* db) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_timeout_ms);
  for (;;) {
    const int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return;
    if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() > deadline) throw_failure(db, rc);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A key below `parent` (made when missing); its id.
sqlite3_int64 make_key(sqlite3* db, sqlite3_int64 parent, const char* name) {
  sqlite3_stmt* insert = nullptr;
  check(db, sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO reg_keys(parent, name) VALUES(?, ?)", -1, &insert, nullptr));
  sqlite3_bind_int64(insert, 1, parent);
  sqlite3_bind_text(insert, 2, name, -1, SQLITE_TRANSIENT);
  const int inserted = sqlite3_step(insert);
  sqlite3_finalize(insert);
  if (inserted != SQLITE_DONE) throw_failure(db, inserted);
  sqlite3_stmt* find = nullptr;
  check(db, sqlite3_prepare_v2(db, "SELECT id FROM reg_keys WHERE parent = ? AND name = ?", -1, &find, nullptr));
  sqlite3_bind_int64(find, 1, parent);
  sqlite3_bind_text(find, 2, name, -1, SQLITE_TRANSIENT);
  const int found = sqlite3_step(find);
  const sqlite3_int64 id = found == SQLITE_ROW ? sqlite3_column_int64(find, 0) : 0;
  sqlite3_finalize(find);
  if (found != SQLITE_ROW) throw_failure(db, found);
  return id;
}

// The key at `path` (names parted by '\\') below the root, made as needed,
// with `text` as its default value.
void seed_default_text(sqlite3* db, const std::string& path, const std::string& text) {
  sqlite3_int64 key = 1;
  std::size_t from = 0;
  for (std::size_t to; from <= path.size(); from = to + 1) {
    to = std::min(path.find('\\', from), path.size());
    key = make_key(db, key, path.substr(from, to - from).c_str());
  }
  sqlite3_stmt* insert = nullptr;
  check(db, sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO reg_values(key_id, name, type, data) VALUES(?, '', ?, ?)",
                               -1, &insert, nullptr));
  sqlite3_bind_int64(insert, 1, key);
  sqlite3_bind_int(insert, 2, static_cast<int>(REG_SZ));
  sqlite3_bind_blob(insert, 3, text.c_str(), static_cast<int>(text.size() + 1), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(insert);
  sqlite3_finalize(insert);
  if (rc != SQLITE_DONE) throw_failure(db, rc);
}

// A new machine opens its pages in the desktop's browser, on a profile of
// its own.
void seed_file_types(sqlite3* db) {
  const std::string program = default_browser_program();
  if (program.empty()) return;
  const std::string profile = machine_root() + "/browser-profile";
  make_folders(profile);  // the browser says so itself when it has no profile
  seed_default_text(db, "SOFTWARE\\Classes\\.htm", "htmlfile");
  seed_default_text(db, "SOFTWARE\\Classes\\htmlfile\\Shell\\Open\\command", browser_open_command(program, profile));
}

void ensure_schema(sqlite3* db) {
  sqlite3_stmt* version = nullptr;
  check(db, sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr));
  const int rc = sqlite3_step(version);
  const bool current = rc == SQLITE_ROW && sqlite3_column_int(version, 0) >= schema_version;
  sqlite3_finalize(version);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw_failure(db, rc);
  if (current) return;
  // Another process may be making the tables at the same moment: the write
  // lock puts us after it, and IF NOT EXISTS makes the second run harmless.
  exec(db, "BEGIN IMMEDIATE");
  const int made = sqlite3_exec(db, schema_sql, nullptr, nullptr, nullptr);
  if (made != SQLITE_OK) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw_failure(db, made);
  }
  try {
    seed_file_types(db);
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  exec(db, "COMMIT");
}

std::optional<struct stat> stat_of(const std::string& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return info;
}

thread_local std::unique_ptr<connection> this_thread;
std::atomic<std::uint64_t> last_serial{0};

// Counts the forks this process came out of as a child, so that a connection
// knows it was inherited without asking for the process id on every call.
std::atomic<std::uint64_t> forks{0};
const int fork_watch = ::pthread_atfork(nullptr, nullptr, [] { forks.fetch_add(1); });

// A forked child must not close its parent's connection (closing could
// checkpoint and remove the log under the parent); it keeps it unused.
void abandon(connection* inherited) {
  static std::mutex guard;
  static auto* kept = new std::vector<connection*>;  // never destroyed: reachable, not leaked
  std::lock_guard lock(guard);
  kept->push_back(inherited);
}

}  // namespace

connection::connection(std::string file, std::string environment)
    : file_(std::move(file)), environment_(std::move(environment)), forks_(forks.load()), serial_(++last_serial) {
  // SQLite would make a missing database with the umask's mode (and its
  // log and shared-memory index after it); made here first, it is 0644.
  if (const int made = open_file(file_, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC); made >= 0) ::close(made);
  // One thread uses the connection: SQLite's own mutexes are not needed.
  const int rc = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  try {
    if (rc != SQLITE_OK) throw_failure(db_, SQLITE_CANTOPEN);
    configure();
  } catch (...) {
    sqlite3_close_v2(db_);  // closed even when opening failed
    throw;
  }
}

connection::~connection() {
  for (const auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  sqlite3_close_v2(db_);
}

void connection::configure() {
  check(db_, sqlite3_busy_timeout(db_, busy_timeout_ms));
  enter_wal_mode(db_);
  exec(db_, "PRAGMA synchronous=FULL");
  exec(db_, ("PRAGMA journal_size_limit=" + std::to_string(wal_size_limit)).c_str());
  check(db_, sqlite3_wal_autocheckpoint(db_, wal_checkpoint_pages));
  ensure_schema(db_);
  // The file as it is now: a later call that finds another file in its place
  // opens that one.
  if (const auto info = stat_of(file_)) {
    identity_ = {static_cast<std::uint64_t>(info->st_dev), static_cast<std::uint64_t>(info->st_ino)};
  }
  file_checked_ = std::chrono::steady_clock::now();
}

bool connection::still_current(const std::string& environment, file_check check) {
  if (environment != environment_) return false;
  const auto now = std::chrono::steady_clock::now();
  if (check == file_check::at_intervals && now - file_checked_ < file_check_interval) return true;
  file_checked_ = now;
  const auto info = stat_of(file_);
  return info && identity_ == file_identity{static_cast<std::uint64_t>(info->st_dev),
                                            static_cast<std::uint64_t>(info->st_ino)};
}

connection& connection::current(file_check check) {
  std::unique_ptr<connection>& slot = this_thread;
  if (slot && slot->forks_ != forks.load()) abandon(slot.release());
  // The machine as it was when the connection was opened: while it stays,
  // so does the file name.
  const std::string environment = machine_identity();
  if (slot && !slot->still_current(environment, check)) {
    // SQLite leaves the log of a file that was renamed or removed while
    // open, and the next file of that name would take it for its own: the
    // log is emptied into the old file before the new one is opened.
    if (slot->environment_ == environment) {
      sqlite3_wal_checkpoint_v2(slot->db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    slot.reset();
  }
  if (!slot) {
    // Makes the machine folder when it is missing.
    std::string file = registry_file();
    if (file.empty()) throw sqlite_failure{SQLITE_CANTOPEN};
    slot.reset(new connection(std::move(file), environment));
  }
  return *slot;
}

sqlite3_stmt* connection::prepared(const char* sql) {
  if (const auto found = statements_.find(sql); found != statements_.end()) return found->second;
  sqlite3_stmt* statement = nullptr;
  check(db_, sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr));
  statements_.emplace(sql, statement);
  return statement;
}

const volatile std::uint32_t* connection::log_index_header() {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr || file->pMethods->iVersion < 2) {
    return nullptr;
  }
  // Region 0, not extended: mapped already once a transaction has run.
  volatile void* region = nullptr;
  if (file->pMethods->xShmMap(file, 0, 32 * 1024, 0, &region) != SQLITE_OK) return nullptr;
  return static_cast<const volatile std::uint32_t*>(region);
}

contents_stamp connection::stamp() {
  const volatile std::uint32_t* header = log_index_header();
  if (header == nullptr) {
    // A read maps the index.
    sqlite3_stmt* read = prepared("SELECT 1 FROM reg_keys WHERE id = 1");
    const int rc = sqlite3_step(read);
    sqlite3_reset(read);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw_failure(db_, rc);
    header = log_index_header();
    if (header == nullptr) throw sqlite_failure{SQLITE_CANTOPEN};
  }
  // The header's first copy (32-bit words): commit counter at word 2, last
  // valid frame at word 4, salts at words 8 and 9. Writers fill it last, after
  // the frames of their commit.
  const auto word = [&](int index) {
    return __atomic_load_n(const_cast<const std::uint32_t*>(header + index), __ATOMIC_ACQUIRE);
  };
  return {serial_, word(2), word(4), {word(8), word(9)}};
}

}  // namespace plat::regdb
