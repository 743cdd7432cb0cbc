// Copying the installation's files, every write and the close checked, so
// that a failure tells its own cause (a full disk as "No space left on
// device").
#pragma once

#include <string>
#include <system_error>

namespace installer {

// Copies the bytes of `from` into `to`, made or emptied, with the mode of a
// program when `from` is one, of a file otherwise (platform/host_files.h).
// Returns the cause on failure, when nothing of `to` is left.
std::error_code copy_file(const std::string& from, const std::string& to);

}  // namespace installer
