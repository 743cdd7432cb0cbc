// Takes the connections of a listening TCP socket from the event loop, a
// batch per turn. When the process runs out of descriptors or memory it
// looks again a little later instead of spinning.
//
// Used from the event loop's thread only.
#pragma once

#include <netinet/in.h>

#include <functional>
#include <string>

#include "platform/unique_descriptor.h"
#include "tools/unitsim/port_context.h"

namespace unitsim {

class accept_loop {
 public:
  using handler = std::function<void(plat::unique_fd socket, const sockaddr_in& peer)>;

  // `listener` stays the caller's and must outlive this; `name` is for the
  // log. Accepted sockets are non-blocking.
  accept_loop(port_context& context, int listener, std::string name, handler on_connection);
  ~accept_loop();
  accept_loop(const accept_loop&) = delete;
  accept_loop& operator=(const accept_loop&) = delete;

 private:
  void watch();
  void accept_all();

  port_context& context_;
  int listener_;
  std::string name_;
  handler on_connection_;
  event_loop::timer_id retry_timer_ = 0;
};

// "ADDR:PORT".
std::string describe_peer(const sockaddr_in& peer);

}  // namespace unitsim
