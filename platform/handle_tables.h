// Internal to the platform library: how many handles each of the machine's
// handle tables holds, for get_process_handle_count.
#pragma once

#include <cstddef>

namespace plat::internal {

std::size_t open_registry_keys();    // registry.cpp
std::size_t open_printer_handles();  // spooler_printers.cpp

}  // namespace plat::internal
