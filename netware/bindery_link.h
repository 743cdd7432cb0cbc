// The NetWare client's way to a server: finding servers by a SAP query for
// file servers, and one bindery request answered in one datagram.
//
// Free of shared state: safe from any thread.
#pragma once

#include <optional>
#include <vector>

#include "netware/bindery_protocol.h"
#include "platform/winsock.h"

namespace netware {

// The NCP addresses of the file servers that answer a SAP query on the
// local network within 1 s, at most `most` of them, each once.
std::vector<plat::ipx_sockaddr> find_servers(std::size_t most);

// Sends `request` (its sequence set here) to `server` and waits up to 2 s
// for the answer with the same sequence; none when no answer comes.
std::optional<bindery::answer> exchange(const plat::ipx_sockaddr& server, bindery::request request);

}  // namespace netware
