// Internal to the platform library: keys whose contents come from outside
// the registry and are brought up to date just before a program reads them
// (the network adapter keys, adapter_keys.h). The registry asks the source
// a process has installed before it resolves a path; with none installed,
// every key is the registry's own.
//
// Thread-safe: the source is installed once, when the library loads, and its
// calls may come from any thread at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat::regdb {

enum class path_kind {
  unrelated,
  // A key above the source's keys (HKEY_LOCAL_MACHINE excluded): missing on
  // a machine whose keys were never written.
  on_the_way,
  // One of the source's keys.
  source_key,
};

class key_source {
 public:
  // A first look at the last level of a path: false when the path cannot be
  // one of the source's keys.
  virtual bool may_be_source_key(std::string_view last_level) = 0;
  // What the key at `levels` (below HKEY_LOCAL_MACHINE) is to the source.
  virtual path_kind classify_path(const std::vector<std::string>& levels) = 0;
  // Whether this thread may refresh the keys now.
  virtual bool refresh_due() = 0;
  // Refreshes the keys when due; never throws.
  virtual void refresh_if_due() = 0;

 protected:
  ~key_source() = default;
};

// Installs `source` (not owned; it lives as long as the library).
void install_key_source(key_source* source);

}  // namespace plat::regdb
