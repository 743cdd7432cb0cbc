// Port status: what the monitors tell of their ports' devices, kept per port
// name, and the jobs' listeners that hear it at once.
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/last_error.h"
#include "platform/spooler_internal.h"

namespace plat {
namespace {

std::mutex statuses_guard;  // guards `statuses` and `listeners`
std::map<std::string, port_status> statuses;
std::vector<const spooler::port_status_listener*> listeners;

}  // namespace

namespace spooler {

port_status_listener::port_status_listener(std::string port, std::function<void(const port_status&)> heard)
    : port_(std::move(port)), thread_(std::this_thread::get_id()), heard_(std::move(heard)) {
  std::lock_guard lock(statuses_guard);
  listeners.push_back(this);
}

port_status_listener::~port_status_listener() {
  std::lock_guard lock(statuses_guard);
  listeners.erase(std::find(listeners.begin(), listeners.end(), this));
}

bool port_status_listener::hears(const std::string& port) const {
  return port == port_ && std::this_thread::get_id() == thread_;
}

}  // namespace spooler

BOOL set_port_status(const char* port_name, DWORD kind, const char* text) {
  if (port_name == nullptr || *port_name == '\0' || kind > PORT_STATUS_CONNECTION_LOST) {
    set_last_error(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const port_status status{kind, kind != PORT_STATUS_NONE && text != nullptr ? text : ""};
  std::vector<const spooler::port_status_listener*> hearing;
  {
    std::lock_guard lock(statuses_guard);
    if (kind == PORT_STATUS_NONE) {
      statuses.erase(port_name);
    } else {
      statuses[port_name] = status;
    }
    for (const auto* listener : listeners) {
      if (listener->hears(port_name)) hearing.push_back(listener);
    }
  }
  // A listener of this thread cannot go while this thread is here.
  for (const auto* listener : hearing) listener->hear(status);
  return TRUE;
}

port_status get_port_status(const char* port_name) {
  std::lock_guard lock(statuses_guard);
  const auto found = statuses.find(port_name);
  return found != statuses.end() ? found->second : port_status{};
}

}  // namespace plat
