// One printer port of a unit: a TCP listener whose every connection is a
// print job.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "platform/unique_descriptor.h"
#include "tools/unitsim/accept_loop.h"
#include "tools/unitsim/bind_error.h"
#include "tools/unitsim/port_context.h"
#include "tools/unitsim/print_connection.h"

namespace unitsim {

class print_port {
 public:
  print_port(port_context& context, std::string address, std::uint16_t port);
  ~print_port();
  print_port(const print_port&) = delete;
  print_port& operator=(const print_port&) = delete;

  // Takes the address; connections are refused until open(). Throws
  // bind_error, or std::system_error for other failures.
  void bind();
  // Starts accepting connections. Throws bind_error.
  void open();
  // Stores the jobs of the open connections as they stand and stops
  // listening.
  void close();
  // For a unit that goes down: stops listening, so that connections are
  // refused until bind() and open() again, ...
  void stop_listening();
  // ... and resets the open connections.
  void reset_connections();
  // Connections that wait out a stall or their read rate read on now.
  void resume_connections();

  const std::string& address() const { return address_; }
  std::uint16_t port() const { return port_; }
  std::size_t open_connections() const { return connections_.size(); }

 private:
  void start_job(plat::unique_fd socket, const sockaddr_in& peer);

  port_context& context_;
  std::string address_;
  std::uint16_t port_;
  plat::unique_fd listener_;
  std::unique_ptr<accept_loop> acceptor_;  // once open
  std::map<std::uint64_t, std::unique_ptr<print_connection>> connections_;
  std::uint64_t next_connection_ = 1;
};

}  // namespace unitsim
