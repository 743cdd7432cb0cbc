/*
 * Serves one request and one answer per TCP connection. open() binds, listens and starts an
 * accept_loop, whose handler puts a connection object into connections_ for each accepted socket.
 * A connection moves from holding through reading, writing and draining to closed, driven by
 * on_ready() and a single timer; an error or an empty answer takes it straight to closed, and a
 * posted drop() then removes it from the map. The read buffer is shared through the context, so
 * its contents are used up before receive() returns.
 */
#include "tools/unitsim/answer_port.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/unitsim/accept_loop.h"
#include "tools/unitsim/bind_error.h"

namespace unitsim {

namespace {

constexpr int listen_backlog = 128;
// Nothing a unit serves asks more; a larger request is dropped.
constexpr std::size_t max_request = 256 * 1024;
// After the answer: how long the peer may take to end its side.
constexpr auto linger_limit = std::chrono::seconds(10);

}  // namespace

// One request and its answer: holding, reading, writing, then draining
// what the peer still sends until it ends its side.
class answer_port::connection {
 public:
  connection(answer_port& port, plat::unique_fd socket, std::string peer, std::uint64_t id)
      : port_(port), socket_(std::move(socket)), peer_(std::move(peer)), id_(id) {}
  ~connection() {
    if (timer_ != 0) port_.context_.loop.cancel(timer_);
    if (socket_.valid()) port_.context_.loop.unwatch(socket_.get());
  }
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;

  void start() {
    if (port_.hold_.count() == 0) return serve();
    // While held, the socket is not watched, so what the peer sends waits in the kernel.
    timer_ = port_.context_.loop.after(port_.hold_, [this] {
      timer_ = 0;
      serve();
    });
  }

 private:
  enum class state { holding, reading, writing, draining, closed };
  // What becomes of the bytes read: kept as the request (up to its limit),
  // or dropped once the answer is on its way.
  enum class bytes_read { keep, drop };

  event_loop& loop() { return port_.context_.loop; }

  void serve() {
    state_ = state::reading;
    loop().watch(socket_.get(), POLLIN, [this](short) { on_ready(); });
  }

  void on_ready() {
    switch (state_) {
      case state::reading: return read_request();
      case state::writing: return write_answer();
      case state::draining: return drain();
      case state::holding:
      case state::closed: return;
    }
  }

  // Reads what is there; false when the connection is gone. `ended` tells
  // whether the peer has ended its side.
  bool receive(bytes_read what, bool& ended) {
    const bool keep = what == bytes_read::keep;
    std::vector<char>& buffer = port_.context_.buffer;
    while (true) {
      const ssize_t got = ::recv(socket_.get(), buffer.data(), buffer.size(), 0);
      if (got > 0) {
        const auto size = static_cast<std::size_t>(got);
        // Never grows past max_request: with 262000 bytes held and 1000 more read, 144 are kept.
        if (keep) received_.append(buffer.data(), std::min(size, max_request - received_.size()));
        if (keep && received_.size() >= max_request) return true;
        continue;
      }
      if (got == 0) {
        ended = true;
        return true;
      }
      if (errno == EINTR) continue;
      // EAGAIN means that everything there has been read; another error means the connection is
      // gone.
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }

  void read_request() {
    bool ended = false;
    if (!receive(bytes_read::keep, ended)) return close();
    if (received_.size() >= max_request) {
      port_.context_.log(where() + ": request of more than " + std::to_string(max_request) + " bytes dropped");
      return close();
    }
    // The responder sees the whole request so far each time, not just the new bytes. Without an
    // answer the connection waits for more, unless the peer has ended its side and no more can
    // come.
    std::optional<std::string> answer = port_.respond_(received_, ended);
    if (!answer) {
      if (ended) close();
      return;
    }
    if (answer->empty()) return close();
    answer_ = std::move(*answer);
    state_ = state::writing;
    // Has to come before write_answer(), which may set the watch back to POLLIN or close the
    // socket; a later change would undo that.
    loop().change(socket_.get(), POLLOUT);
    write_answer();
  }

  void write_answer() {
    while (sent_ < answer_.size()) {
      // MSG_NOSIGNAL turns a write to a vanished peer into an EPIPE error; SIGPIPE would by
      // default end the process.
      const ssize_t sent = ::send(socket_.get(), answer_.data() + sent_, answer_.size() - sent_, MSG_NOSIGNAL);
      if (sent >= 0) {
        sent_ += static_cast<std::size_t>(sent);
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return;
      } else if (errno != EINTR) {
        return close();
      }
    }
    ::shutdown(socket_.get(), SHUT_WR);
    // Closing with unread bytes would make TCP send a reset, which can cost the peer the end of
    // the answer. So only the sending side is shut, and what still comes is read and dropped for
    // up to ten seconds.
    state_ = state::draining;
    loop().change(socket_.get(), POLLIN);
    timer_ = loop().after(linger_limit, [this] {
      timer_ = 0;
      close();
    });
  }

  void drain() {
    bool ended = false;
    if (!receive(bytes_read::drop, ended) || ended) close();
  }

  void close() {
    if (state_ == state::closed) return;
    state_ = state::closed;
    if (timer_ != 0) loop().cancel(timer_);
    timer_ = 0;
    loop().unwatch(socket_.get());
    socket_.reset();
    // drop() destroys this object, so it must not run while a caller of close() is still on the
    // stack. The lambda holds the port and the id, not `this`.
    answer_port& port = port_;
    const std::uint64_t id = id_;
    loop().post([&port, id] { port.drop(id); });
  }

  std::string where() const { return port_.address_ + ":" + std::to_string(port_.port_) + " from " + peer_; }

  answer_port& port_;
  plat::unique_fd socket_;
  std::string peer_;
  std::uint64_t id_;
  state state_ = state::holding;
  std::string received_;
  std::string answer_;
  std::size_t sent_ = 0;
  event_loop::timer_id timer_ = 0;
};

answer_port::answer_port(port_context& context, std::string address, std::uint16_t port, responder respond,
                         std::chrono::milliseconds hold)
    : context_(context), address_(std::move(address)), port_(port), respond_(std::move(respond)), hold_(hold) {}

// Members go in reverse order: connections first, then the acceptor, which unwatches the listener
// before listener_ closes it.
answer_port::~answer_port() = default;

void answer_port::open() {
  const std::string where = address_ + ":" + std::to_string(port_);
  listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener_.valid()) throw std::system_error(errno, std::generic_category(), "socket");
  const int on = 1;
  ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  bind_to(listener_.get(), address_, port_, where);
  if (::listen(listener_.get(), listen_backlog) != 0) {
    throw bind_error(errno, std::generic_category(), "listen " + where);
  }
  acceptor_ = std::make_unique<accept_loop>(context_, listener_.get(), where,
                                            [this](plat::unique_fd socket, const sockaddr_in& peer) {
                                              // Ids count up and are not reused as descriptor
                                              // numbers are, so a late drop() cannot remove a
                                              // newer connection.
                                              const std::uint64_t id = next_connection_++;
                                              auto& made = *connections_.emplace(id, std::make_unique<connection>(
                                                  *this, std::move(socket), describe_peer(peer), id)).first->second;
                                              made.start();
                                            });
}

void answer_port::drop(std::uint64_t id) { connections_.erase(id); }

}  // namespace unitsim
