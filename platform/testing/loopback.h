// A loopback address of this test process's own, so that tests running at
// once never meet on the same address and port.
#pragma once

#include <string>

namespace plat::testing {

// 127.a.b.c made from the process id (a from 64 to 127).
std::string own_loopback_address();

}  // namespace plat::testing
