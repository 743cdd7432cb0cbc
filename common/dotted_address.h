// An IPv4 address as dotted decimal text ("192.168.1.20"), the form the
// programs write into the printer list, the unit list, pages and traces.
//
// Free of state: safe from any thread.
#pragma once

#include <cstdint>
#include <string>

// `address` in network byte order, as a printer or unit record keeps it.
std::string dotted_address(std::uint32_t address);
