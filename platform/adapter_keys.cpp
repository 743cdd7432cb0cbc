#include "platform/adapter_keys.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <span>

#include "platform/clock.h"
#include "platform/host_interfaces.h"
#include "platform/machine.h"
#include "platform/machine_settings.h"
#include "platform/registry.h"
#include "platform/registry_source.h"
#include "platform/registry_store.h"
#include "platform/version.h"

namespace plat::adapters {
namespace {

using regdb::key_id;
using regdb::registry_store;
using regdb::tree_removal;

constexpr auto refresh_interval = std::chrono::seconds(1);

// The keys that hold the cards (NT) and the transports (95), and where a
// card's service keeps its TCP/IP settings; an empty level stands for any
// service name.
constexpr std::array<std::string_view, 5> cards_path = {"SOFTWARE", "Microsoft", "Windows NT", "CurrentVersion",
                                                        "NetworkCards"};
constexpr std::array<std::string_view, 5> net_trans_path = {"System", "CurrentControlSet", "Services", "Class",
                                                            "NetTrans"};
constexpr std::array<std::string_view, 3> services_path = {"System", "CurrentControlSet", "Services"};
constexpr std::array<std::string_view, 6> tcpip_path = {"System", "CurrentControlSet", "Services", "",
                                                        "Parameters", "Tcpip"};

// Letter case is ignored as the registry ignores it (ASCII only).
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool all_digits(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the first `count` levels follow `pattern`.
bool follows(const std::vector<std::string>& levels, std::span<const std::string_view> pattern, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (pattern[i].empty() ? levels[i].empty() : !same_name(levels[i], pattern[i])) return false;
  }
  return true;
}

// ---- The host's interfaces ----------------------------------------------

struct host_interface {
  std::string name;
  unsigned index = 0;
  std::vector<std::string> addresses;
  std::vector<std::string> masks;
};

std::string dotted(std::uint32_t address) {
  in_addr ipv4{};
  ipv4.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &ipv4, text, sizeof text) == nullptr) return "0.0.0.0";
  return text;
}

// The up, non-loopback interfaces with IPv4 addresses, by interface index.
std::optional<std::vector<host_interface>> read_interfaces() {
  const auto addresses = read_interface_addresses();
  if (!addresses) return std::nullopt;

  std::vector<host_interface> found;
  for (const interface_address& entry : *addresses) {
    if ((entry.flags & IFF_UP) == 0 || (entry.flags & IFF_LOOPBACK) != 0) continue;
    // A backslash would split the key name into levels.
    const std::string& name = entry.interface;
    if (name.empty() || name.find('\\') != std::string::npos) continue;

    auto same = std::find_if(found.begin(), found.end(), [&](const host_interface& i) { return i.name == name; });
    if (same == found.end()) {
      // Two interfaces whose names differ only in letter case would share
      // one service key; the first keeps it.
      if (std::any_of(found.begin(), found.end(), [&](const host_interface& i) { return same_name(i.name, name); })) {
        continue;
      }
      host_interface added;
      added.name = name;
      added.index = entry.index;
      found.push_back(std::move(added));
      same = found.end() - 1;
    }
    same->addresses.push_back(dotted(entry.address));
    same->masks.push_back(dotted(entry.mask));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const host_interface& a, const host_interface& b) { return a.index < b.index; });
  return found;
}

// ---- Writing the keys -----------------------------------------------------

std::vector<BYTE> text_value(const std::string& text) {
  return std::vector<BYTE>(text.c_str(), text.c_str() + text.size() + 1);
}

std::vector<BYTE> multi_text_value(const std::vector<std::string>& texts) {
  std::vector<BYTE> data;
  for (const std::string& text : texts) data.insert(data.end(), text.c_str(), text.c_str() + text.size() + 1);
  data.push_back(0);
  return data;
}

key_id ensure_subkey(registry_store& store, key_id parent, std::string_view name) {
  if (const auto existing = store.find_subkey(parent, name)) return *existing;
  return store.add_subkey(parent, name);
}

key_id ensure_path(registry_store& store, key_id from, std::span<const std::string_view> levels) {
  for (const std::string_view level : levels) from = ensure_subkey(store, from, level);
  return from;
}

// Writes a value unless it already holds exactly these bytes, so that a
// refresh that finds nothing new writes nothing.
void put_value(registry_store& store, key_id key, std::string_view name, DWORD type, const std::vector<BYTE>& data) {
  const auto stored = store.find_value(key, name);
  if (stored && stored->type == type && stored->data == data) return;
  store.put_value(key, name, type, data.data(), static_cast<DWORD>(data.size()));
}

std::vector<std::string> subkey_names(registry_store& store, key_id key) {
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    auto name = store.subkey_at(key, index);
    if (!name) break;
    names.push_back(std::move(*name));
  }
  return names;
}

// Removes the numbered subkeys of `parent` that are not in `kept`.
void remove_numbered_except(registry_store& store, key_id parent, const std::vector<std::string>& kept) {
  for (const std::string& name : subkey_names(store, parent)) {
    if (!all_digits(name) || std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
    if (const auto key = store.find_subkey(parent, name)) store.remove_tree(*key, tree_removal::whole);
  }
}

bool is_empty(registry_store& store, key_id key) { return !store.subkey_at(key, 0) && !store.value_at(key, 0); }

// Removes a service's Parameters\Tcpip, and the keys above it up to the
// service's own when that leaves them empty.
void remove_tcpip(registry_store& store, key_id services, const std::string& service) {
  if (service.empty()) return;
  const auto service_key = store.find_subkey(services, service);
  if (!service_key) return;
  const auto parameters = store.find_subkey(*service_key, "Parameters");
  if (!parameters) return;
  if (const auto tcpip = store.find_subkey(*parameters, "Tcpip")) store.remove_tree(*tcpip, tree_removal::whole);
  if (!is_empty(store, *parameters)) return;
  store.remove_tree(*parameters, tree_removal::whole);
  if (is_empty(store, *service_key)) store.remove_tree(*service_key, tree_removal::whole);
}

std::string text_of(const std::optional<regdb::stored_value>& value) {
  if (!value || value->type != REG_SZ) return {};
  std::string text(value->data.begin(), value->data.end());
  text.resize(std::min(text.find('\0'), text.size()));
  return text;
}

void write_windows_nt(registry_store& store, const std::vector<host_interface>& interfaces) {
  const key_id cards = ensure_path(store, regdb::root_key, cards_path);
  const key_id services = ensure_path(store, regdb::root_key, services_path);

  // The services the cards name now, before they are rewritten.
  std::vector<std::string> earlier_services;
  for (const std::string& name : subkey_names(store, cards)) {
    if (!all_digits(name)) continue;
    if (const auto card = store.find_subkey(cards, name)) {
      earlier_services.push_back(text_of(store.find_value(*card, "ServiceName")));
    }
  }

  std::vector<std::string> numbers;
  for (std::size_t i = 0; i < interfaces.size(); ++i) {
    const host_interface& itf = interfaces[i];
    numbers.push_back(std::to_string(i + 1));
    const key_id card = ensure_subkey(store, cards, numbers.back());
    put_value(store, card, "ServiceName", REG_SZ, text_value(itf.name));
    const std::array<std::string_view, 3> below = {itf.name, "Parameters", "Tcpip"};
    const key_id tcpip = ensure_path(store, services, below);
    put_value(store, tcpip, "IPAddress", REG_MULTI_SZ, multi_text_value(itf.addresses));
    put_value(store, tcpip, "SubnetMask", REG_MULTI_SZ, multi_text_value(itf.masks));
  }
  remove_numbered_except(store, cards, numbers);

  for (const std::string& service : earlier_services) {
    const bool still_there = std::any_of(interfaces.begin(), interfaces.end(),
                                         [&](const host_interface& itf) { return same_name(itf.name, service); });
    if (!still_there) remove_tcpip(store, services, service);
  }
}

void write_windows_95(registry_store& store, const std::vector<host_interface>& interfaces) {
  const key_id transports = ensure_path(store, regdb::root_key, net_trans_path);
  std::vector<std::string> numbers;
  for (std::size_t i = 0; i < interfaces.size(); ++i) {
    char number[24];
    std::snprintf(number, sizeof number, "%4.4zu", i);
    numbers.emplace_back(number);
    const key_id transport = ensure_subkey(store, transports, numbers.back());
    put_value(store, transport, "IPAddress", REG_SZ, text_value(interfaces[i].addresses.front()));
    put_value(store, transport, "IPMask", REG_SZ, text_value(interfaces[i].masks.front()));
  }
  remove_numbered_except(store, transports, numbers);
}

// ---- When to refresh ----------------------------------------------------

// The last refresh of this process (a forked child, or a process that moves
// to another machine folder, refreshes at once), and whether one is running.
struct refresh_state {
  std::mutex mutex;
  std::condition_variable finished;
  pid_t pid = 0;
  std::string machine;
  clock_time at;
  bool running = false;

  bool ours() const { return pid == ::getpid(); }
  bool running_here() const { return running && ours(); }
  bool recent(const std::string& in_machine) const {
    return ours() && machine == in_machine && clock_now() - at < refresh_interval;
  }
};

refresh_state& state() {
  // Never destroyed: other threads may still open keys while the process exits.
  static auto* shared = new refresh_state;
  return *shared;
}

// Set on the thread that refreshes: the refresh reads the platform through
// the registry.
thread_local bool refreshing = false;

}  // namespace

namespace {

bool may_be_adapter_key(std::string_view last_level) {
  return all_digits(last_level) || same_name(last_level, "NetworkCards") || same_name(last_level, "NetTrans") ||
         same_name(last_level, "Tcpip");
}

regdb::path_kind classify(const std::vector<std::string>& levels) {
  const std::size_t depth = levels.size();
  if (depth == 0) return regdb::path_kind::unrelated;
  for (const std::span<const std::string_view> holder : {std::span<const std::string_view>(cards_path),
                                                         std::span<const std::string_view>(net_trans_path)}) {
    if (depth <= holder.size() && follows(levels, holder, depth)) {
      return depth == holder.size() ? regdb::path_kind::source_key : regdb::path_kind::on_the_way;
    }
    if (depth == holder.size() + 1 && follows(levels, holder, holder.size()) && all_digits(levels.back())) {
      return regdb::path_kind::source_key;
    }
  }
  if (depth <= tcpip_path.size() && follows(levels, tcpip_path, depth)) {
    return depth == tcpip_path.size() ? regdb::path_kind::source_key : regdb::path_kind::on_the_way;
  }
  return regdb::path_kind::unrelated;
}

bool due() {
  if (refreshing) return false;
  const std::string machine = registry_file();
  refresh_state& shared = state();
  std::lock_guard lock(shared.mutex);
  return shared.running_here() || !shared.recent(machine);
}

void refresh_when_due() {
  if (refreshing) return;
  const std::string machine = registry_file();
  refresh_state& shared = state();
  {
    std::unique_lock lock(shared.mutex);
    // Another thread is at it: its result is what this thread would write.
    if (shared.running_here()) {
      shared.finished.wait(lock, [&] { return !shared.running_here(); });
      return;
    }
    if (shared.recent(machine)) return;
    shared.pid = ::getpid();
    shared.machine = machine;
    shared.at = clock_now();
    shared.running = true;
  }
  try {
    refresh_adapter_keys();
  } catch (...) {
    // The keys stay as they were; the open goes on with them.
  }
  {
    std::lock_guard lock(shared.mutex);
    shared.running = false;
  }
  shared.finished.notify_all();
}

// The adapter keys as the registry's key source.
class adapter_source final : public regdb::key_source {
 public:
  bool may_be_source_key(std::string_view last_level) override { return may_be_adapter_key(last_level); }
  regdb::path_kind classify_path(const std::vector<std::string>& levels) override { return classify(levels); }
  bool refresh_due() override { return due(); }
  void refresh_if_due() override { refresh_when_due(); }
};

adapter_source source;
[[maybe_unused]] const bool installed = (regdb::install_key_source(&source), true);

}  // namespace

bool refresh_adapter_keys() {
  struct guard {
    bool outer = refreshing;
    guard() { refreshing = true; }
    ~guard() { refreshing = outer; }
  } inside;
  // A machine whose adapter keys are set by hand keeps them as they are.
  if (same_name(machine_setting("Adapter Keys", ""), "Static")) return false;
  const DWORD platform = platform_id();
  if (platform != VER_PLATFORM_WIN32_NT && platform != VER_PLATFORM_WIN32_WINDOWS) return false;
  const auto interfaces = read_interfaces();
  if (!interfaces) return false;
  registry_store store(registry_store::intent::write);
  if (platform == VER_PLATFORM_WIN32_NT) {
    write_windows_nt(store, *interfaces);
  } else {
    write_windows_95(store, *interfaces);
  }
  store.commit();
  return true;
}

}  // namespace plat::adapters
