// The devices the backend offers: one per port of the port monitor, as the
// spooler lists them at level 2.
//
// Thread-safe as the stand-in spooler is.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct port_entry {
  std::string name;
  std::string description;
};

// The ports of registered monitor `monitor`, in its order; nullopt with the
// thread's last error when the monitor cannot be loaded or does not answer.
std::optional<std::vector<port_entry>> monitor_ports(const char* monitor);

// The line CUPS reads for one port:
//   network quillon:/<port> "Unknown" "<description>"
// The description loses its trailing blanks; a port without one is described
// by its name. The printer behind a unit's port is not known: its make and
// model read "Unknown", as CUPS has it.
std::string device_line(const port_entry& port);
