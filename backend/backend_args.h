// The command line CUPS gives a backend: none to list the devices, or
// job-id user title copies options [file] with the device URI in DEVICE_URI
// (or in the program's name) to print one job.
//
// Thread-safe: no state.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct backend_request {
  enum kind { list_devices, print, invalid } what = invalid;
  std::string port;                 // print: the port the device URI names
  std::optional<std::string> file;  // print: the job's file; none: standard input
  unsigned copies = 1;              // print: copies of the file (1 for standard input)
  std::string error;                // invalid: why, as one line for the job's log
};

// Reads `args` (the program name first) and the DEVICE_URI variable
// (`device_uri`, null when unset).
backend_request read_arguments(const std::vector<std::string>& args, const char* device_uri);
