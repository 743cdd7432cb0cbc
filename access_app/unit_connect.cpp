#include "access_app/unit_connect.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "access_app/gateway_trace.h"
#include "access_app/unit_lists_lock.h"
#include "discovery/sap_servers.h"
#include "ipx/ipx_sockets.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/windows_folders.h"

namespace {

// The first listed unit whose whole name is `name` in any letter case; when
// none is, the first whose name and `name` agree over the shorter of the two.
const sap_server* find_unit(const char* name) {
  for (int i = 0; i < sap_server_count; ++i) {
    if (strcasecmp(sap_servers[i].name, name) == 0) return &sap_servers[i];
  }
  const std::size_t name_length = std::strlen(name);
  for (int i = 0; i < sap_server_count; ++i) {
    const std::size_t length = std::min(name_length, std::strlen(sap_servers[i].name));
    if (strncasecmp(sap_servers[i].name, name, length) == 0) return &sap_servers[i];
  }
  return nullptr;
}

void write_address_file(const plat::ipx_sockaddr& address) {
  const std::string path = unit_address_file();
  std::FILE* file = path.empty() ? nullptr : plat::rewrite_file(plat::host_path(path));
  const bool written = file != nullptr && std::fwrite(&address, sizeof address, 1, file) == 1;
  if (file != nullptr) std::fclose(file);
  if (!written) gateway_trace("connect_to_unit():  cannot write the address file.\n");
}

}  // namespace

std::string unit_address_file() {
  const std::string folder = plat::windows_folder();
  return folder.empty() ? std::string() : folder + "\\address";
}

int connect_to_unit(ConnectionSide& side) {
  plat::ipx_sockaddr address{};
  {
    // The address and the name are copied out while the list stands still;
    // the connect runs without the lock.
    const std::shared_lock readers(unit_lists_lock);
    const sap_server* unit = find_unit(side.unit_name);
    if (unit == nullptr) {
      gateway_trace("connect_to_unit():  Did not find unit %s in list.\n", side.unit_name);
      return 1;
    }
    address = unit->address;
    std::snprintf(side.unit_name, sizeof side.unit_name, "%s", unit->name);
  }
  write_address_file(address);
  if (ipx_connect(side.socket, address) != 0) {
    gateway_trace("connect_to_unit():  connect() encountered error %d\n", plat::wsa_get_last_error());
    return 1;
  }
  side.connected = 1;
  plat::ws_ioctl_nonblocking(side.socket, true);
  return 0;
}
