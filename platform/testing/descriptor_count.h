// How many descriptors this process has open, as /proc/self/fd lists them
// (the listing's own among them, in every count alike): a test counts before
// and after a call to see that the call left none open.
//
// Two counts compare only while no other thread opens or closes descriptors
// in between.
#pragma once

#include <filesystem>
#include <iterator>

namespace plat::testing {

inline int open_descriptor_count() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

}  // namespace plat::testing
