// A port's address cannot be had (in use, or not ours), and binding a
// socket to a unit's address and port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

namespace unitsim {

class bind_error : public std::system_error {
 public:
  using std::system_error::system_error;
};

// Binds `fd` to the dotted IPv4 `address` and `port`; throws bind_error
// naming `where` when it cannot.
inline void bind_to(int fd, const std::string& address, std::uint16_t port, const std::string& where) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    throw bind_error(EINVAL, std::generic_category(), "bad address " + where);
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    throw bind_error(errno, std::generic_category(), "bind " + where);
  }
}

}  // namespace unitsim
