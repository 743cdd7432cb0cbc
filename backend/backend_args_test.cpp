/*
 * Checks the command-line reader with a table of argument lists, each paired with a DEVICE_URI
 * value and the complete request expected from it. The rows cover listing, printing from a file or
 * standard input, the choice between the two sources of the URI, and the refusals.
 */
#include "backend/backend_args.h"

#include <gtest/gtest.h>

namespace {

TEST(BackendArgs, CommandLines) {
  // This path holds no colon, so it cannot pass for a device URI; the "no URI" row depends on
  // that. It also reappears in the usage message.
  const std::string B = "/usr/lib/cups/backend/quillon";
  struct row {
    const char* name;
    std::vector<std::string> args;
    // Null stands for an unset variable, which is what lets a URI in the program's name count.
    const char* device_uri;
    backend_request::kind what;
    // The port is expected in decoded form: "Second%20floor" in the URI becomes "Second floor".
    std::string port;
    std::optional<std::string> file;
    // Stays 1 without a file, even where the arguments ask for 3.
    unsigned copies;
    // Compared in full, so rewording a message in the reader means changing its row here too.
    std::string error;
  } rows[] = {
      {"no arguments: list", {B}, nullptr, backend_request::list_devices, "", std::nullopt, 1, ""},
      {"no arguments, a URI set: still list", {B}, "quillon:/Lab-1", backend_request::list_devices, "",
       std::nullopt, 1, ""},
      {"standard input", {B, "12", "ann", "title", "1", ""}, "quillon:/Lab-1", backend_request::print, "Lab-1",
       std::nullopt, 1, ""},
      {"standard input ignores copies", {B, "12", "ann", "title", "3", ""}, "quillon:/Lab-1",
       backend_request::print, "Lab-1", std::nullopt, 1, ""},
      {"a file, two copies", {B, "12", "ann", "title", "2", "", "/var/spool/cups/d00012-001"},
       "quillon:/Second%20floor", backend_request::print, "Second floor", "/var/spool/cups/d00012-001", 2, ""},
      {"copies that are no count", {B, "12", "ann", "title", "x", "", "f"}, "quillon:/Lab-1",
       backend_request::print, "Lab-1", "f", 1, ""},
      {"copies 0", {B, "12", "ann", "title", "0", "", "f"}, "quillon:/Lab-1", backend_request::print, "Lab-1", "f",
       1, ""},
      {"the URI as the program's name", {"quillon:/Lab-2", "12", "ann", "title", "1", ""}, nullptr,
       backend_request::print, "Lab-2", std::nullopt, 1, ""},
      {"DEVICE_URI wins over the name", {"quillon:/Lab-2", "12", "ann", "title", "1", ""}, "quillon:/Lab-3",
       backend_request::print, "Lab-3", std::nullopt, 1, ""},
      {"too few", {B, "12", "ann"}, "quillon:/Lab-1", backend_request::invalid, "", std::nullopt, 1,
       "Usage: " + B + " job-id user title copies options [file]"},
      {"too many", {B, "1", "2", "3", "4", "5", "6", "7"}, "quillon:/Lab-1", backend_request::invalid, "",
       std::nullopt, 1, "Usage: " + B + " job-id user title copies options [file]"},
      {"no URI", {B, "12", "ann", "title", "1", ""}, nullptr, backend_request::invalid, "", std::nullopt, 1,
       "No device URI: DEVICE_URI is not set"},
      {"a URI of another backend", {B, "12", "ann", "title", "1", ""}, "socket://10.0.0.5:9100",
       backend_request::invalid, "", std::nullopt, 1,
       "The device URI socket://10.0.0.5:9100 names no port: IP-Quillon's URIs read quillon:/<port name>"},
  };
  // The checks do not stop the loop on a mismatch, so one run reports all the rows that differ,
  // each by its name.
  for (const row& r : rows) {
    const backend_request request = read_arguments(r.args, r.device_uri);
    EXPECT_EQ(request.what, r.what) << r.name;
    EXPECT_EQ(request.port, r.port) << r.name;
    EXPECT_EQ(request.file, r.file) << r.name;
    EXPECT_EQ(request.copies, r.copies) << r.name;
    EXPECT_EQ(request.error, r.error) << r.name;
  }
}

}  // namespace
