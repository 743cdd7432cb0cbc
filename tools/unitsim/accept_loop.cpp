/*
 * Accepts TCP connections when the event loop reports the listener readable and passes each
 * socket, with its peer's address, to the handler. The object is either watching the listener or,
 * after running out of resources, waiting on retry_timer_, which starts the watch again. Both
 * callbacks hold `this`, so the destructor takes both back.
 */
#include "tools/unitsim/accept_loop.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace unitsim {

namespace {

// Bounds one turn, so a burst cannot hold up the loop's other work: of 100 waiting connections 64
// are taken and 36 left for later.
constexpr int accepts_per_turn = 64;
constexpr auto resource_retry = std::chrono::milliseconds(100);

}  // namespace

std::string describe_peer(const sockaddr_in& peer) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

accept_loop::accept_loop(port_context& context, int listener, std::string name, handler on_connection)
    : context_(context), listener_(listener), name_(std::move(name)), on_connection_(std::move(on_connection)) {
  watch();
}

accept_loop::~accept_loop() {
  if (retry_timer_ != 0) context_.loop.cancel(retry_timer_);
  context_.loop.unwatch(listener_);
}

void accept_loop::watch() {
  context_.loop.watch(listener_, POLLIN, [this](short) { accept_all(); });
}

void accept_loop::accept_all() {
  for (int turn = 0; turn < accepts_per_turn; ++turn) {
    sockaddr_in peer{};
    socklen_t peer_size = sizeof peer;
    // The listener has to be non-blocking, or the call after the last waiting connection would
    // stall the whole loop.
    const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &peer_size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      switch (errno) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
          return;
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
          continue;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM: {
          // Out of resources: look again a little later instead of spinning.
          context_.log("accept on " + name_ + ": " + std::strerror(errno));
          context_.loop.unwatch(listener_);
          retry_timer_ = context_.loop.after(resource_retry, [this] {
            retry_timer_ = 0;
            watch();
          });
          return;
        }
        default:
          throw std::system_error(errno, std::generic_category(), "accept");
      }
    }
    // The loop goes on after the handler returns, so a handler must not destroy this object.
    on_connection_(plat::unique_fd(fd), peer);
  }
}

}  // namespace unitsim
