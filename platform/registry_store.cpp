/*
 * Runs the registry's reads and changes as SQL on the tables `reg_keys` and `reg_values`, inside
 * one transaction per `registry_store`. The constructor begins the transaction on the connection
 * it gets for the current thread, the methods run their queries in it, and `commit` makes the
 * changes last; without that the destructor rolls them back. Each query goes through the local
 * `statement` class, which binds parameters, steps through rows and resets the prepared statement
 * at the end of its scope. A SQLite error becomes a `sqlite_failure` on the way out, except in the
 * destructor, which swallows it.
 */
#include "platform/registry_store.h"

#include <sqlite3.h>

#include "platform/registry_connection.h"

namespace plat::regdb {
namespace {

// For results of the bind calls, where anything but SQLITE_OK is a failure. `step` has its own
// test, as its good results are SQLITE_ROW and SQLITE_DONE.
void check(sqlite3_stmt* statement, int rc) {
  if (rc != SQLITE_OK) throw_failure(sqlite3_db_handle(statement), rc);
}

// One use of a cached prepared statement; reset for its next use when it
// goes out of scope.
class statement {
 public:
  statement(connection& db, const char* sql) : stmt_(db.prepared(sql)) {}
  // Many queries stop at their first row, and the reset ends such an unfinished read. Its result
  // is ignored because it repeats an error that `step` has already thrown. Clearing the bindings
  // lets go of the copied texts and blobs.
  ~statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;

  // Parameters count from 1, as in `?1`. Returning the statement lets calls be chained up to
  // `step`.
  statement& bind(int index, std::int64_t number) {
    check(stmt_, sqlite3_bind_int64(stmt_, index, number));
    return *this;
  }
  statement& bind(int index, std::string_view text) {
    // A null pointer would bind NULL rather than an empty name.
    const char* chars = text.empty() ? "" : text.data();
    // SQLITE_TRANSIENT makes SQLite copy the characters, so the view may end before the statement
    // does. The length is passed, so no terminating zero is needed.
    check(stmt_, sqlite3_bind_text(stmt_, index, chars, static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  statement& bind_blob(int index, const BYTE* data, DWORD size) {
    // A null pointer would bind NULL rather than an empty blob.
    check(stmt_, size == 0 ? sqlite3_bind_zeroblob(stmt_, index, 0)
                    : sqlite3_bind_blob(stmt_, index, data, static_cast<int>(size), SQLITE_TRANSIENT));
    return *this;
  }

  // True while there is a row to read.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // A lock that could not be had in time arrives here too. The errno is read before the
    // exception unwinds the statement and resets it.
    throw_failure(sqlite3_db_handle(stmt_), rc);
  }

  // Columns count from 0, unlike parameters, and hold data only after `step` returned true.
  std::int64_t number(int column) { return sqlite3_column_int64(stmt_, column); }
  std::string text(int column) {
    // The text is fetched before its length, because that call may convert the column and so
    // change the byte count.
    const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return chars == nullptr ? std::string() : std::string(chars, sqlite3_column_bytes(stmt_, column));
  }
  std::vector<BYTE> blob(int column) {
    const auto* bytes = static_cast<const BYTE*>(sqlite3_column_blob(stmt_, column));
    // SQLite gives a null pointer for a blob of no bytes, so an empty value comes back as an empty
    // vector.
    if (bytes == nullptr) return {};
    return std::vector<BYTE>(bytes, bytes + sqlite3_column_bytes(stmt_, column));
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

registry_store::registry_store(intent how) : connection_(connection::current()) {
  // A transaction left open by a failed rollback ends here.
  if (sqlite3_get_autocommit(connection_.db()) == 0) {
    // The result is not checked: if the old transaction stays open, the BEGIN below fails and
    // throws.
    sqlite3_exec(connection_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // Writers take the write lock up front: a read transaction that later
  // wants to write could fail at once in WAL mode instead of waiting.
  run(how == intent::write ? "BEGIN IMMEDIATE" : "BEGIN");
  // Set only once BEGIN has succeeded. When it throws, the object is never finished and its
  // destructor does not run.
  in_transaction_ = true;
}

registry_store::~registry_store() {
  if (!in_transaction_) return;
  try {
    run("ROLLBACK");
  } catch (const sqlite_failure&) {
    // The next store on this thread ends the transaction.
  }
}

// The flag stays set when COMMIT throws, so the destructor still rolls back.
void registry_store::commit() {
  run("COMMIT");
  in_transaction_ = false;
}

// The temporary statement is reset at the end of this line, before the next SQL runs.
void registry_store::run(const char* sql) { statement(connection_, sql).step(); }

bool registry_store::key_exists(key_id key) {
  statement query(connection_, "SELECT 1 FROM reg_keys WHERE id = ?1");
  return query.bind(1, key).step();
}

std::optional<std::vector<std::string>> registry_store::key_path(key_id key) {
  // Climbs the parent rows; the depth bound keeps a damaged file from looping.
  statement query(connection_,
                  "WITH RECURSIVE up(id, parent, name, depth) AS ("
                  " SELECT id, parent, name, 0 FROM reg_keys WHERE id = ?1"
                  " UNION ALL SELECT k.id, k.parent, k.name, u.depth + 1 FROM reg_keys k"
                  " JOIN up u ON k.id = u.parent WHERE u.depth < 1000) "
                  "SELECT id, name FROM up ORDER BY depth DESC");
  // For A\B the climb finds B at depth 0, A at 1 and the root at 2. Sorted by falling depth and
  // without the root, that gives {"A", "B"}.
  query.bind(1, key);
  std::optional<std::vector<std::string>> levels;
  while (query.step()) {
    // The first row shows that the key exists, so the root gives an empty list and a missing key
    // gives nullopt.
    if (!levels) levels.emplace();
    if (query.number(0) != root_key) levels->push_back(query.text(1));
  }
  return levels;
}

std::optional<key_id> registry_store::find_subkey(key_id parent, std::string_view name) {
  statement query(connection_, "SELECT id FROM reg_keys WHERE parent = ?1 AND name = ?2");
  query.bind(1, parent).bind(2, name);
  if (!query.step()) return std::nullopt;
  return query.number(0);
}

key_id registry_store::add_subkey(key_id parent, std::string_view name) {
  statement insert(connection_, "INSERT INTO reg_keys(parent, name) VALUES(?1, ?2)");
  insert.bind(1, parent).bind(2, name).step();
  // SQLite keeps this number per connection, so inserts made through other connections do not
  // change it.
  return sqlite3_last_insert_rowid(connection_.db());
}

void registry_store::remove_tree(key_id key, tree_removal what) {
#define KEY_TREE \
  "WITH RECURSIVE tree(id) AS (" \
  " SELECT ?1 UNION ALL SELECT k.id FROM reg_keys k JOIN tree t ON k.parent = t.id) "
  // Values go first: the tree is found through the rows of `reg_keys`, and once those are gone
  // nothing would lead to the values of the subkeys.
  statement values(connection_, KEY_TREE "DELETE FROM reg_values WHERE key_id IN tree");
  values.bind(1, key).step();
  // With `?2` at 1 the row of the key itself is spared, so its id stays valid; with 0 it goes too.
  statement keys(connection_, KEY_TREE "DELETE FROM reg_keys WHERE id IN tree AND (?2 = 0 OR id <> ?1)");
#undef KEY_TREE
  keys.bind(1, key).bind(2, what == tree_removal::contents ? 1 : 0).step();
}

std::optional<stored_value> registry_store::find_value(key_id key, std::string_view name) {
  statement query(connection_, "SELECT type, data FROM reg_values WHERE key_id = ?1 AND name = ?2");
  query.bind(1, key).bind(2, name);
  if (!query.step()) return std::nullopt;
  return stored_value{static_cast<DWORD>(query.number(0)), query.blob(1)};
}

void registry_store::put_value(key_id key, std::string_view name, DWORD type, const BYTE* data, DWORD size) {
  // Replaces type and data in one step when the name is already there. The name is left out of the
  // update, which is what keeps its first spelling.
  statement upsert(connection_,
                   "INSERT INTO reg_values(key_id, name, type, data) VALUES(?1, ?2, ?3, ?4)"
                   " ON CONFLICT(key_id, name) DO UPDATE SET type = excluded.type, data = excluded.data");
  upsert.bind(1, key).bind(2, name).bind(3, static_cast<std::int64_t>(type)).bind_blob(4, data, size).step();
}

bool registry_store::remove_value(key_id key, std::string_view name) {
  statement remove(connection_, "DELETE FROM reg_values WHERE key_id = ?1 AND name = ?2");
  remove.bind(1, key).bind(2, name).step();
  // Counts the rows of the latest finished change on this connection, so it has to be read before
  // another one runs.
  return sqlite3_changes(connection_.db()) > 0;
}

// Counts afresh on every call: if index 0 is removed between two calls, the former index 1 becomes
// 0 and a caller going on to 1 skips it. An index past the end gives nullopt.
std::optional<std::string> registry_store::subkey_at(key_id key, DWORD index) {
  statement query(connection_, "SELECT name FROM reg_keys WHERE parent = ?1 ORDER BY name LIMIT 1 OFFSET ?2");
  query.bind(1, key).bind(2, static_cast<std::int64_t>(index));
  if (!query.step()) return std::nullopt;
  return query.text(0);
}

std::optional<value_entry> registry_store::value_at(key_id key, DWORD index) {
  statement query(connection_,
                  "SELECT name, type FROM reg_values WHERE key_id = ?1 ORDER BY name LIMIT 1 OFFSET ?2");
  query.bind(1, key).bind(2, static_cast<std::int64_t>(index));
  if (!query.step()) return std::nullopt;
  return value_entry{query.text(0), static_cast<DWORD>(query.number(1))};
}

}  // namespace plat::regdb
