// The Windows printers of the local spooler, with the port each one prints
// to, as the program's Delete and uninstall look at them.
#pragma once

#include <string>
#include <vector>

struct local_printer {
  std::string name;
  std::string port;
};

// In the spooler's order; empty when they do not fit the 84,000 bytes the
// program asks them into.
std::vector<local_printer> local_printers();
