#include "platform/registry.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/handle_tables.h"
#include "platform/registry_failure.h"
#include "platform/registry_source.h"
#include "platform/registry_store.h"

namespace plat {
namespace {

using intent = regdb::registry_store::intent;
using regdb::key_id;
using regdb::registry_store;
using regdb::tree_removal;

// Access rights a handle needs for each kind of work.
constexpr DWORD KEY_QUERY_VALUE = 0x0001;
constexpr DWORD KEY_SET_VALUE = 0x0002;
constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr DWORD DELETE_RIGHT = 0x10000;

constexpr LONG code(DWORD error) { return static_cast<LONG>(error); }

struct key_handle {
  key_id id;
  DWORD access;
};

// The handles of this process: number -> key row and the access it was
// opened with. HKEY_LOCAL_MACHINE is always open with every right.
class handle_table {
 public:
  std::optional<key_handle> find(reg_key handle) {
    if (handle == HKEY_LOCAL_MACHINE) return key_handle{regdb::root_key, KEY_ALL_ACCESS};
    std::lock_guard lock(mutex_);
    const auto found = keys_.find(handle);
    if (found == keys_.end()) return std::nullopt;
    return found->second;
  }

  reg_key add(key_handle key) {
    std::lock_guard lock(mutex_);
    reg_key handle;
    do {
      handle = next_++;
    } while (handle == 0 || handle == HKEY_LOCAL_MACHINE || keys_.count(handle) != 0);
    keys_.emplace(handle, key);
    return handle;
  }

  bool remove(reg_key handle) {
    std::lock_guard lock(mutex_);
    return keys_.erase(handle) != 0;
  }

  std::size_t size() {
    std::lock_guard lock(mutex_);
    return keys_.size();
  }

 private:
  std::mutex mutex_;
  std::unordered_map<reg_key, key_handle> keys_;
  reg_key next_ = 1;
};

handle_table& handles() {
  // Never destroyed: threads may still close keys while the process exits.
  static auto* table = new handle_table;
  return *table;
}

// Runs one registry call, turning failures of the database into error codes.
template <typename Work>
LONG guarded(Work&& work) {
  try {
    return work();
  } catch (const regdb::sqlite_failure& failure) {
    return regdb::error_from_sqlite(failure);
  } catch (const std::bad_alloc&) {
    return code(ERROR_NOT_ENOUGH_MEMORY);
  }
}

std::string_view name_of(const char* name) { return name == nullptr ? std::string_view() : name; }

// Splits "A\B\C" into its levels. A leading backslash is a bad path; empty
// levels elsewhere (a trailing backslash) are skipped.
std::optional<std::vector<std::string_view>> split_path(const char* sub) {
  std::vector<std::string_view> levels;
  std::string_view rest = name_of(sub);
  if (!rest.empty() && rest.front() == '\\') return std::nullopt;
  while (!rest.empty()) {
    const std::size_t cut = rest.find('\\');
    const std::string_view level = rest.substr(0, cut);
    if (!level.empty()) levels.push_back(level);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  return levels;
}

// Follows `levels` down from `from`; nullopt when one is missing.
std::optional<key_id> walk(registry_store& store, key_id from, const std::vector<std::string_view>& levels) {
  std::optional<key_id> at = from;
  for (const std::string_view level : levels) {
    at = store.find_subkey(*at, level);
    if (!at) break;
  }
  return at;
}

// The full path of `levels` below the key `from`.
std::vector<std::string> full_path(registry_store& store, key_id from, const std::vector<std::string_view>& levels) {
  std::vector<std::string> path = store.key_path(from).value_or(std::vector<std::string>());
  path.insert(path.end(), levels.begin(), levels.end());
  return path;
}

std::atomic<regdb::key_source*> installed_source{nullptr};

// Where the resolving of a path stands when it asks whether to wait for the
// key source: before walking its levels, or after the walk found one missing.
enum class walk_stage { before_walk, level_missing };

// Whether the key source is to refresh its keys before `levels` below `from`
// are resolved: when they name one of its keys, or lie on the way to one and
// are missing. Most paths are let go by their last level alone.
bool source_refresh_first(registry_store& store, key_id from, const std::vector<std::string_view>& levels,
                          walk_stage stage) {
  const bool missing = stage == walk_stage::level_missing;
  regdb::key_source* source = installed_source.load();
  if (source == nullptr) return false;
  if (!missing && (levels.empty() || !source->may_be_source_key(levels.back()))) return false;
  if (!source->refresh_due()) return false;
  const regdb::path_kind kind = source->classify_path(full_path(store, from, levels));
  return missing ? kind != regdb::path_kind::unrelated : kind == regdb::path_kind::source_key;
}

// Whether a walk over the subkeys of `key` is to wait for a refresh of the
// key source's keys.
bool source_refresh_first(registry_store& store, key_id key) {
  regdb::key_source* source = installed_source.load();
  return source != nullptr && source->refresh_due() &&
         source->classify_path(full_path(store, key, {})) == regdb::path_kind::source_key;
}

void source_refresh() {
  if (regdb::key_source* source = installed_source.load()) source->refresh_if_due();
}

// A call that may wait for the key source's refresh tries twice at the most:
// first, and once more after the refresh, taking what is there.
enum class attempt { first, after_refresh };

// Copies an enumerated name. On ERROR_MORE_DATA `*size` becomes the buffer
// size the name needs (with its terminating zero).
LONG copy_name(const std::string& name, char* buffer, DWORD* size) {
  const auto needed = static_cast<DWORD>(name.size() + 1);
  if (*size < needed) {
    *size = needed;
    return code(ERROR_MORE_DATA);
  }
  std::memcpy(buffer, name.c_str(), needed);
  *size = needed - 1;
  return code(ERROR_SUCCESS);
}

// The common start of every call on an open key: a known handle with the
// right access, whose key still exists in `store`.
LONG check_key(registry_store& store, const key_handle& key, DWORD needed_access) {
  if ((key.access & needed_access) == 0) return code(ERROR_ACCESS_DENIED);
  if (!store.key_exists(key.id)) return code(ERROR_KEY_DELETED);
  return code(ERROR_SUCCESS);
}

// Runs `body` on the open key `key` with a store of `how`, once the handle
// is known and holds `access` and its key still exists; the call's result.
template <typename Body>
LONG on_key(reg_key key, intent how, DWORD access, Body&& body) {
  return guarded([&]() -> LONG {
    const auto open = handles().find(key);
    if (!open) return code(ERROR_INVALID_HANDLE);
    registry_store store(how);
    if (const LONG rc = check_key(store, *open, access); rc != code(ERROR_SUCCESS)) return rc;
    return body(store, *open);
  });
}

// Runs `body` on the open key `parent` and the levels of the path `sub`
// below it, once the handle is known and the path well formed; the call's
// result.
template <typename Body>
LONG on_path(reg_key parent, const char* sub, Body&& body) {
  return guarded([&]() -> LONG {
    const auto from = handles().find(parent);
    if (!from) return code(ERROR_INVALID_HANDLE);
    const auto levels = split_path(sub);
    if (!levels) return code(ERROR_BAD_PATHNAME);
    return body(*from, *levels);
  });
}

}  // namespace

namespace regdb {

void install_key_source(key_source* source) { installed_source = source; }

}  // namespace regdb

namespace internal {

std::size_t open_registry_keys() { return handles().size(); }

}  // namespace internal

LONG reg_open_key(reg_key parent, const char* sub, DWORD access, reg_key* out) {
  if (out == nullptr) return code(ERROR_INVALID_PARAMETER);
  *out = 0;
  return on_path(parent, sub, [&](const key_handle& from, const std::vector<std::string_view>& levels) -> LONG {
    // nullopt: the key source's keys are to be refreshed first; the second
    // try takes what is there.
    const auto resolve = [&](attempt turn) -> std::optional<LONG> {
      const bool may_refresh = turn == attempt::first;
      registry_store store(intent::read);
      if (!store.key_exists(from.id)) return code(ERROR_KEY_DELETED);
      if (may_refresh && source_refresh_first(store, from.id, levels, walk_stage::before_walk)) return std::nullopt;
      const auto found = walk(store, from.id, levels);
      if (!found) {
        if (may_refresh && source_refresh_first(store, from.id, levels, walk_stage::level_missing)) return std::nullopt;
        return code(ERROR_FILE_NOT_FOUND);
      }
      *out = handles().add({*found, access});
      return code(ERROR_SUCCESS);
    };
    if (const auto result = resolve(attempt::first)) return *result;
    source_refresh();
    return *resolve(attempt::after_refresh);
  });
}

LONG reg_create_key(reg_key parent, const char* sub, DWORD access, reg_key* out, DWORD* disposition) {
  if (out == nullptr) return code(ERROR_INVALID_PARAMETER);
  *out = 0;
  return on_path(parent, sub, [&](const key_handle& from, const std::vector<std::string_view>& levels) -> LONG {
    registry_store store(intent::write);
    if (!store.key_exists(from.id)) return code(ERROR_KEY_DELETED);
    key_id at = from.id;
    bool created = false;
    for (const std::string_view level : levels) {
      if (const auto existing = store.find_subkey(at, level)) {
        at = *existing;
        continue;
      }
      // Opening an existing key needs no rights on the parent; making one does.
      if ((from.access & KEY_CREATE_SUB_KEY) == 0) return code(ERROR_ACCESS_DENIED);
      at = store.add_subkey(at, level);
      created = true;
    }
    store.commit();
    *out = handles().add({at, access});
    if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return code(ERROR_SUCCESS);
  });
}

LONG reg_close_key(reg_key key) {
  if (key == HKEY_LOCAL_MACHINE) return code(ERROR_SUCCESS);
  return handles().remove(key) ? code(ERROR_SUCCESS) : code(ERROR_INVALID_HANDLE);
}

LONG reg_query_value(reg_key key, const char* name, DWORD* type, BYTE* data, DWORD* size) {
  if (data != nullptr && size == nullptr) return code(ERROR_INVALID_PARAMETER);
  return on_key(key, intent::read, KEY_QUERY_VALUE, [&](registry_store& store, const key_handle& open) -> LONG {
    const auto value = store.find_value(open.id, name_of(name));
    if (!value) return code(ERROR_FILE_NOT_FOUND);
    if (type != nullptr) *type = value->type;
    const auto length = static_cast<DWORD>(value->data.size());
    if (data != nullptr) {
      if (*size < length) {
        *size = length;
        return code(ERROR_MORE_DATA);
      }
      if (length != 0) std::memcpy(data, value->data.data(), length);
    }
    if (size != nullptr) *size = length;
    return code(ERROR_SUCCESS);
  });
}

LONG reg_set_value(reg_key key, const char* name, DWORD type, const BYTE* data, DWORD size) {
  if (data == nullptr && size != 0) return code(ERROR_INVALID_PARAMETER);
  return on_key(key, intent::write, KEY_SET_VALUE, [&](registry_store& store, const key_handle& open) -> LONG {
    store.put_value(open.id, name_of(name), type, data, size);
    store.commit();
    return code(ERROR_SUCCESS);
  });
}

LONG reg_delete_value(reg_key key, const char* name) {
  return on_key(key, intent::write, KEY_SET_VALUE, [&](registry_store& store, const key_handle& open) -> LONG {
    if (!store.remove_value(open.id, name_of(name))) return code(ERROR_FILE_NOT_FOUND);
    store.commit();
    return code(ERROR_SUCCESS);
  });
}

// With an empty `sub` the key's own values and subkeys go and the key stays.
LONG reg_delete_tree(reg_key parent, const char* sub) {
  return on_path(parent, sub, [&](const key_handle& open, const std::vector<std::string_view>& levels) -> LONG {
    registry_store store(intent::write);
    const DWORD any_write = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE_RIGHT;
    if (const LONG rc = check_key(store, open, any_write); rc != code(ERROR_SUCCESS)) return rc;
    const auto target = walk(store, open.id, levels);
    if (!target) return code(ERROR_FILE_NOT_FOUND);
    store.remove_tree(*target, levels.empty() ? tree_removal::contents : tree_removal::whole);
    store.commit();
    return code(ERROR_SUCCESS);
  });
}

LONG reg_enum_key(reg_key key, DWORD index, char* name, DWORD* size) {
  if (name == nullptr || size == nullptr) return code(ERROR_INVALID_PARAMETER);
  return guarded([&]() -> LONG {
    const auto open = handles().find(key);
    if (!open) return code(ERROR_INVALID_HANDLE);
    // A walk over the cards or transports gets them refreshed when it
    // starts, never in its middle.
    const auto list = [&](attempt turn) -> std::optional<LONG> {
      registry_store store(intent::read);
      if (const LONG rc = check_key(store, *open, KEY_ENUMERATE_SUB_KEYS); rc != code(ERROR_SUCCESS)) return rc;
      if (turn == attempt::first && index == 0 && source_refresh_first(store, open->id)) return std::nullopt;
      const auto found = store.subkey_at(open->id, index);
      if (!found) return code(ERROR_NO_MORE_ITEMS);
      return copy_name(*found, name, size);
    };
    if (const auto result = list(attempt::first)) return *result;
    source_refresh();
    return *list(attempt::after_refresh);
  });
}

LONG reg_enum_value(reg_key key, DWORD index, char* name, DWORD* size, DWORD* type) {
  if (name == nullptr || size == nullptr) return code(ERROR_INVALID_PARAMETER);
  return on_key(key, intent::read, KEY_QUERY_VALUE, [&](registry_store& store, const key_handle& open) -> LONG {
    const auto found = store.value_at(open.id, index);
    if (!found) return code(ERROR_NO_MORE_ITEMS);
    if (type != nullptr) *type = found->type;
    return copy_name(found->name, name, size);
  });
}

}  // namespace plat
