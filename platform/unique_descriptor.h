// Owners of descriptors: a file descriptor (unique_fd, closed with close)
// and a socket of the machine's Windows Sockets (unique_socket, closed with
// ws_closesocket, which also forgets the socket's IPX family). A function
// that opens one hands it to an owner at once, so that no return path can
// leak it; the owner closes it when dropped or reset.
//
// An owner is movable, not copyable. Like the descriptor it holds, one owner
// is used by one thread at a time.
#pragma once

#include <unistd.h>

#include <utility>

#include "platform/winsock.h"

namespace plat {

template <int (*Close)(int)>
class unique_descriptor {
 public:
  unique_descriptor() = default;
  explicit unique_descriptor(int descriptor) : descriptor_(descriptor) {}
  ~unique_descriptor() { reset(); }
  unique_descriptor(unique_descriptor&& other) noexcept : descriptor_(other.release()) {}
  unique_descriptor& operator=(unique_descriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  unique_descriptor(const unique_descriptor&) = delete;
  unique_descriptor& operator=(const unique_descriptor&) = delete;

  // The descriptor, still owned; -1 when none.
  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }
  explicit operator bool() const { return valid(); }

  // Gives the descriptor up to the caller, who closes it; -1 when none.
  int release() { return std::exchange(descriptor_, -1); }

  // Closes the descriptor held, if any, and holds `descriptor` instead.
  void reset(int descriptor = -1) {
    const int old = std::exchange(descriptor_, descriptor);
    if (old >= 0) Close(old);
  }

 private:
  int descriptor_ = -1;
};

using unique_fd = unique_descriptor<&::close>;
using unique_socket = unique_descriptor<&ws_closesocket>;

}  // namespace plat
