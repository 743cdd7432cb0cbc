#include "platform/registry_store.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "platform/machine.h"

namespace plat::regdb {
namespace {

constexpr int busy_timeout_ms = 5000;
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

void check(int rc) {
  if (rc != SQLITE_OK) throw sqlite_failure{rc};
}

// One prepared statement, finalized when it goes out of scope.
class statement {
 public:
  statement(sqlite3* db, const char* sql) { check(sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr)); }
  ~statement() { sqlite3_finalize(stmt_); }
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;

  statement& bind(int index, std::int64_t number) {
    check(sqlite3_bind_int64(stmt_, index, number));
    return *this;
  }
  statement& bind(int index, std::string_view text) {
    // A null pointer would bind NULL rather than an empty name.
    const char* chars = text.empty() ? "" : text.data();
    check(sqlite3_bind_text(stmt_, index, chars, static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  statement& bind_blob(int index, const BYTE* data, DWORD size) {
    // A null pointer would bind NULL rather than an empty blob.
    check(size == 0 ? sqlite3_bind_zeroblob(stmt_, index, 0)
                    : sqlite3_bind_blob(stmt_, index, data, static_cast<int>(size), SQLITE_TRANSIENT));
    return *this;
  }

  // True while there is a row to read.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw sqlite_failure{rc};
  }

  std::int64_t number(int column) { return sqlite3_column_int64(stmt_, column); }
  std::string text(int column) {
    const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return chars == nullptr ? std::string() : std::string(chars, sqlite3_column_bytes(stmt_, column));
  }
  std::vector<BYTE> blob(int column) {
    const auto* bytes = static_cast<const BYTE*>(sqlite3_column_blob(stmt_, column));
    if (bytes == nullptr) return {};
    return std::vector<BYTE>(bytes, bytes + sqlite3_column_bytes(stmt_, column));
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

LONG error_from_sqlite(int code) {
  switch (code & 0xff) {
    case SQLITE_NOMEM:
      return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
    case SQLITE_READONLY:
    case SQLITE_FULL:
      return static_cast<LONG>(ERROR_CANTWRITE);
    default:
      return static_cast<LONG>(ERROR_CANTOPEN);
  }
}

void registry_store::close_database::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

registry_store::registry_store(intent how) {
  open_database();
  ensure_schema();
  // Writers take the write lock up front: a read transaction that later
  // wants to write can fail at once in WAL mode instead of waiting.
  exec(how == intent::write ? "BEGIN IMMEDIATE" : "BEGIN");
  in_transaction_ = true;
}

registry_store::~registry_store() {
  if (in_transaction_) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void registry_store::commit() {
  exec("COMMIT");
  in_transaction_ = false;
}

void registry_store::exec(const char* sql) { check(sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr)); }

void registry_store::open_database() {
  const std::string file = registry_file();
  if (file.empty()) throw sqlite_failure{SQLITE_CANTOPEN};
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  db_.reset(db);  // closed even when opening failed
  if (rc != SQLITE_OK) throw sqlite_failure{SQLITE_CANTOPEN};
  check(sqlite3_busy_timeout(db, busy_timeout_ms));

  // Switching a fresh file to WAL needs the file to itself, and that wait is
  // not always left to the busy handler; so wait here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_timeout_ms);
  for (;;) {
    const int mode_rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (mode_rc == SQLITE_OK) break;
    if ((mode_rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() > deadline) {
      throw sqlite_failure{mode_rc};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  exec("PRAGMA synchronous=NORMAL");
  // Every call opens and closes the database; keeping the WAL files between
  // visits spares each one making and removing them.
  int persist = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
}

void registry_store::ensure_schema() {
  {
    statement version(db_.get(), "PRAGMA user_version");
    if (version.step() && version.number(0) >= schema_version) return;
  }
  // Another process may be making the tables at the same moment: the write
  // lock puts us after it, and IF NOT EXISTS makes the second run harmless.
  exec("BEGIN IMMEDIATE");
  in_transaction_ = true;
  exec(schema_sql);
  commit();
}

bool registry_store::key_exists(key_id key) {
  statement query(db_.get(), "SELECT 1 FROM reg_keys WHERE id = ?1");
  return query.bind(1, key).step();
}

std::optional<std::vector<std::string>> registry_store::key_path(key_id key) {
  // Climbs the parent rows; the depth bound keeps a damaged file from looping.
  statement query(db_.get(),
                  "WITH RECURSIVE up(id, parent, name, depth) AS ("
                  " SELECT id, parent, name, 0 FROM reg_keys WHERE id = ?1"
                  " UNION ALL SELECT k.id, k.parent, k.name, u.depth + 1 FROM reg_keys k"
                  " JOIN up u ON k.id = u.parent WHERE u.depth < 1000) "
                  "SELECT id, name FROM up ORDER BY depth DESC");
  query.bind(1, key);
  std::optional<std::vector<std::string>> levels;
  while (query.step()) {
    if (!levels) levels.emplace();
    if (query.number(0) != root_key) levels->push_back(query.text(1));
  }
  return levels;
}

std::optional<key_id> registry_store::find_subkey(key_id parent, std::string_view name) {
  statement query(db_.get(), "SELECT id FROM reg_keys WHERE parent = ?1 AND name = ?2");
  query.bind(1, parent).bind(2, name);
  if (!query.step()) return std::nullopt;
  return query.number(0);
}

key_id registry_store::add_subkey(key_id parent, std::string_view name) {
  statement insert(db_.get(), "INSERT INTO reg_keys(parent, name) VALUES(?1, ?2)");
  insert.bind(1, parent).bind(2, name).step();
  return sqlite3_last_insert_rowid(db_.get());
}

void registry_store::remove_tree(key_id key, bool keep_key) {
  constexpr const char* tree =
      "WITH RECURSIVE tree(id) AS ("
      " SELECT ?1 UNION ALL SELECT k.id FROM reg_keys k JOIN tree t ON k.parent = t.id) ";
  statement values(db_.get(), (std::string(tree) + "DELETE FROM reg_values WHERE key_id IN tree").c_str());
  values.bind(1, key).step();
  statement keys(db_.get(),
                 (std::string(tree) + "DELETE FROM reg_keys WHERE id IN tree AND (?2 = 0 OR id <> ?1)").c_str());
  keys.bind(1, key).bind(2, keep_key ? 1 : 0).step();
}

std::optional<stored_value> registry_store::find_value(key_id key, std::string_view name) {
  statement query(db_.get(), "SELECT type, data FROM reg_values WHERE key_id = ?1 AND name = ?2");
  query.bind(1, key).bind(2, name);
  if (!query.step()) return std::nullopt;
  return stored_value{static_cast<DWORD>(query.number(0)), query.blob(1)};
}

void registry_store::put_value(key_id key, std::string_view name, DWORD type, const BYTE* data, DWORD size) {
  statement upsert(db_.get(),
                   "INSERT INTO reg_values(key_id, name, type, data) VALUES(?1, ?2, ?3, ?4)"
                   " ON CONFLICT(key_id, name) DO UPDATE SET type = excluded.type, data = excluded.data");
  upsert.bind(1, key).bind(2, name).bind(3, static_cast<std::int64_t>(type)).bind_blob(4, data, size).step();
}

bool registry_store::remove_value(key_id key, std::string_view name) {
  statement remove(db_.get(), "DELETE FROM reg_values WHERE key_id = ?1 AND name = ?2");
  remove.bind(1, key).bind(2, name).step();
  return sqlite3_changes(db_.get()) > 0;
}

std::optional<std::string> registry_store::subkey_at(key_id key, DWORD index) {
  statement query(db_.get(), "SELECT name FROM reg_keys WHERE parent = ?1 ORDER BY name LIMIT 1 OFFSET ?2");
  query.bind(1, key).bind(2, static_cast<std::int64_t>(index));
  if (!query.step()) return std::nullopt;
  return query.text(0);
}

std::optional<value_entry> registry_store::value_at(key_id key, DWORD index) {
  statement query(db_.get(),
                  "SELECT name, type FROM reg_values WHERE key_id = ?1 ORDER BY name LIMIT 1 OFFSET ?2");
  query.bind(1, key).bind(2, static_cast<std::int64_t>(index));
  if (!query.step()) return std::nullopt;
  return value_entry{query.text(0), static_cast<DWORD>(query.number(1))};
}

}  // namespace plat::regdb
