// For the gateway's tests: units listed in sap_servers under names of the
// test's choosing, each a loopback_listener of its own on the test's
// loopback address where the unit's SPX service would be, and SPX sockets
// for unit sides to connect with. The object starts the sockets stack for
// its life and empties the list when it goes.
//
// Used by one thread at a time.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "access_app/testing/loopback_listener.h"
#include "discovery/sap_servers.h"
#include "ipx/ipx_sockets.h"
#include "ipx/testing/fake_ipx.h"
#include "platform/testing/loopback.h"
#include "platform/unique_descriptor.h"
#include "platform/winsock.h"

namespace gateway_testing {

class listed_units {
 public:
  // Lists the units, in this order, from the first entry of sap_servers on.
  explicit listed_units(const std::vector<std::string>& names) {
    started_ = plat::wsa_startup(plat::make_version(1, 1), nullptr) == 0;
    listeners_.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      listeners_.emplace_back(here_);
      std::memset(&sap_servers[i], 0, sizeof sap_servers[i]);
      std::snprintf(sap_servers[i].name, sizeof sap_servers[i].name, "%s", names[i].c_str());
      sap_servers[i].address = ipx_testing::ipx_address(here_, listeners_[i].port());
    }
    sap_server_count = static_cast<int>(names.size());
  }
  ~listed_units() {
    sap_server_count = 0;
    if (started_) plat::wsa_cleanup();
  }
  listed_units(const listed_units&) = delete;
  listed_units& operator=(const listed_units&) = delete;

  bool started() const { return started_; }

  // An SPX socket for a unit side, bound as the gateway binds it; an empty
  // owner when it cannot be made.
  static plat::unique_socket spx_socket() {
    plat::unique_socket s(plat::ws_socket(plat::WS_AF_IPX, SOCK_STREAM, plat::NSPROTO_SPX));
    if (s && bind_any_ipx(s.get()) != 0) s.reset();
    return s;
  }

  // The index of the one unit a connection has come to since the last
  // look, -1 when none has, -2 when more than one has.
  int connected_unit() const {
    int unit = -1;
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
      if (listeners_[i].take_waiting().valid()) unit = unit == -1 ? static_cast<int>(i) : -2;
    }
    return unit;
  }

  // The unit's end of the next connection to unit `index`, waited for.
  plat::unique_fd take_next(std::size_t index) const { return listeners_.at(index).take_next(); }

 private:
  const std::string here_ = plat::testing::own_loopback_address();
  bool started_ = false;
  std::vector<loopback_listener> listeners_;
};

}  // namespace gateway_testing
