// The product's privileged ports for a process without the privilege, as
// Windows lets any program bind them: where the kernel refuses the bind of
// an IPv4 TCP socket to a port of portbind::ALLOWED_PORTS, the helper
// quillon-portbind (platform/portbind), which holds cap_net_bind_service,
// binds a new socket as asked and hands it back, and the new socket takes
// the old one's place under the same descriptor number.
//
// The helper is the machine's "Bind Helper" setting (a host path) where it
// has one, else the installed one: in the product folder <libdir>/ip-quillon
// of this build's prefix, or of /usr, where the Debian package made from
// this build puts it. Internal to the platform library.
//
// Thread-safe.
#pragma once

#include <sys/socket.h>

#include "platform/winsock.h"

namespace plat::bind_helper {

// Binds IP socket `s` to `address` through the helper: 0, or the errno of
// the failure. EACCES, the kernel's refusal, for a socket or address the
// helper does not serve and when there is no helper.
int bind(SOCKET s, const sockaddr* address, int length);

}  // namespace plat::bind_helper
