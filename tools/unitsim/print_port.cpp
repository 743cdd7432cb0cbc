#include "tools/unitsim/print_port.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace unitsim {

namespace {

constexpr int listen_backlog = 128;

}  // namespace

print_port::print_port(port_context& context, std::string address, std::uint16_t port)
    : context_(context), address_(std::move(address)), port_(port) {}

print_port::~print_port() = default;

void print_port::bind() {
  const std::string where = address_ + ":" + std::to_string(port_);
  listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener_.valid()) throw std::system_error(errno, std::generic_category(), "socket");

  if (context_.faults.options().refuse_for.count() == 0) {
    const int on = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  // Otherwise the port is held bound but not listening for a while, and
  // another socket with SO_REUSEADDR could then bind it too: without the
  // option here, the port is ours alone from bind() on.
  if (context_.faults.options().read_rate != 0) {
    // Accepted sockets inherit this; it must be set before the handshake
    // so that the advertised window stays small.
    const int size = slow_receive_buffer;
    if (::setsockopt(listener_.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) {
      throw std::system_error(errno, std::generic_category(), "SO_RCVBUF " + where);
    }
  }

  bind_to(listener_.get(), address_, port_, where);
}

void print_port::open() {
  // A bound socket that does not listen answers SYN with RST: until here
  // senders get "connection refused".
  if (::listen(listener_.get(), listen_backlog) != 0) {
    throw bind_error(errno, std::generic_category(), "listen " + address_ + ":" + std::to_string(port_));
  }
  acceptor_ = std::make_unique<accept_loop>(
      context_, listener_.get(), "port " + std::to_string(port_),
      [this](plat::unique_fd socket, const sockaddr_in& peer) { start_job(std::move(socket), peer); });
}

void print_port::start_job(plat::unique_fd socket, const sockaddr_in& peer) {
  const std::uint64_t id = next_connection_++;
  auto connection = std::make_unique<print_connection>(
      context_, std::move(socket), context_.store.begin(address_, port_), describe_peer(peer), [this, id] {
        context_.loop.post([this, id] { connections_.erase(id); });
      });
  print_connection& started = *connection;
  connections_.emplace(id, std::move(connection));
  started.start();
}

void print_port::stop_listening() {
  acceptor_.reset();
  listener_.reset();
}

void print_port::reset_connections() {
  // Each connection is erased from the loop once it is stored.
  for (auto& [id, connection] : connections_) connection->reset_now();
}

void print_port::resume_connections() {
  for (auto& [id, connection] : connections_) connection->resume_now();
}

void print_port::close() {
  acceptor_.reset();
  listener_.reset();
  for (auto& [id, connection] : connections_) connection->finish_now();
  connections_.clear();
}

}  // namespace unitsim
