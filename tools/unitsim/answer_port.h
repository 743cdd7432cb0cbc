// A TCP listener on one address whose every connection carries one request
// and one answer: it reads until its responder has an answer for what has
// come, sends that, shuts its side down and closes once the peer has gone
// (or after a while). The units' SPX services (the description, web pages)
// and their web pages over TCP are such ports.
//
// Used from the event loop's thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_descriptor.h"
#include "tools/unitsim/accept_loop.h"
#include "tools/unitsim/port_context.h"

namespace unitsim {

class answer_port {
 public:
  // What to send for the bytes received so far; nothing while the request
  // is not whole. `ended`: the peer has shut down its side, nothing more
  // will come. An empty answer closes without a word.
  using responder = std::function<std::optional<std::string>(std::string_view received, bool ended)>;

  // `hold`: how long each connection waits, unread, before it is served.
  answer_port(port_context& context, std::string address, std::uint16_t port, responder respond,
              std::chrono::milliseconds hold = {});
  ~answer_port();
  answer_port(const answer_port&) = delete;
  answer_port& operator=(const answer_port&) = delete;

  // Takes the address and listens. Throws bind_error, or std::system_error.
  void open();

  const std::string& address() const { return address_; }
  std::uint16_t port() const { return port_; }

 private:
  class connection;

  void accept_all();
  void drop(std::uint64_t id);

  port_context& context_;
  std::string address_;
  std::uint16_t port_;
  responder respond_;
  std::chrono::milliseconds hold_;
  plat::unique_fd listener_;
  std::unique_ptr<accept_loop> acceptor_;  // once open
  std::map<std::uint64_t, std::unique_ptr<connection>> connections_;
  std::uint64_t next_connection_ = 1;
};

}  // namespace unitsim
