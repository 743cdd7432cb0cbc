/*
 * Packs the low 22 bits of the process id into a loopback address.
 */
#include "platform/testing/loopback.h"

#include <unistd.h>

namespace plat::testing {

std::string own_loopback_address() {
  // Process 70000 gets 127.65.17.112.
  const auto pid = static_cast<unsigned>(::getpid());
  return "127." + std::to_string(64 + ((pid >> 16) & 0x3F)) + "." + std::to_string((pid >> 8) & 0xFF) + "." +
         std::to_string(pid & 0xFF);
}

}  // namespace plat::testing
