// Internal to the platform library: the SQLite database behind the stand-in
// registry. A `registry_store` is one transaction on this thread's connection
// (see registry_connection.h): it begins one (a write transaction takes the
// write lock at once) and, unless `commit` was called, rolls it back.
// A thread holds at most one store at a time.
//
// Failures of SQLite are thrown as `sqlite_failure` (registry_failure.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_failure.h"
#include "platform/win_types.h"

struct sqlite3;

namespace plat::regdb {

class connection;

using key_id = std::int64_t;

// The row of HKEY_LOCAL_MACHINE.
inline constexpr key_id root_key = 1;

struct stored_value {
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct value_entry {
  std::string name;
  DWORD type = 0;
};

// What remove_tree removes: the key with its values and subkeys, or its
// values and subkeys alone, the key staying.
enum class tree_removal { whole, contents };

class registry_store {
 public:
  enum class intent { read, write };

  explicit registry_store(intent how);
  ~registry_store();
  registry_store(const registry_store&) = delete;
  registry_store& operator=(const registry_store&) = delete;

  void commit();

  bool key_exists(key_id key);
  // The key's full path: the names of its levels from below
  // HKEY_LOCAL_MACHINE down to the key itself (none for HKEY_LOCAL_MACHINE);
  // nullopt when the key does not exist.
  std::optional<std::vector<std::string>> key_path(key_id key);
  std::optional<key_id> find_subkey(key_id parent, std::string_view name);
  key_id add_subkey(key_id parent, std::string_view name);
  // Removes the key's values and subkeys, and the key itself when `what` is
  // whole.
  void remove_tree(key_id key, tree_removal what);

  std::optional<stored_value> find_value(key_id key, std::string_view name);
  // Stores a value; an existing one keeps the spelling of its name.
  void put_value(key_id key, std::string_view name, DWORD type, const BYTE* data, DWORD size);
  bool remove_value(key_id key, std::string_view name);

  // The index-th subkey or value, counted in name order.
  std::optional<std::string> subkey_at(key_id key, DWORD index);
  std::optional<value_entry> value_at(key_id key, DWORD index);

 private:
  void run(const char* sql);

  connection& connection_;
  bool in_transaction_ = false;
};

}  // namespace plat::regdb
