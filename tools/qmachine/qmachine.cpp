// qmachine: where the stand-in machine keeps its folders, as host paths.
// Makes them when missing and prints the one asked for, so scripts can put
// files on the machine's drive C: (a monitor library into the system folder,
// say); and the host path of a drive path the product shows or stores
// ("C:\Program Files\IP-QLX").
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/drives.h"
#include "platform/machine.h"
#include "platform/windows_folders.h"

namespace {

constexpr const char* USAGE =
    "usage: qmachine path root|c|windows|system|registry\n"
    "       qmachine host DRIVE-PATH\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "path") != 0 && std::strcmp(argv[1], "host") != 0)) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  const std::string which = argv[2];
  if (plat::machine_root().empty()) {
    std::fputs("qmachine: the machine folder cannot be made (set QUILLON_ROOT)\n", stderr);
    return 1;
  }
  std::string path;
  if (std::strcmp(argv[1], "host") == 0) {
    path = plat::host_path(which);
    if (path.empty()) {
      std::fprintf(stderr, "qmachine: the machine has no drive for %s\n", argv[2]);
      return 1;
    }
  } else if (which == "root") path = plat::machine_root();
  else if (which == "c") path = plat::drive_c();
  else if (which == "windows") path = plat::host_path(plat::windows_folder());
  else if (which == "system") path = plat::host_path(plat::system_folder());
  else if (which == "registry") path = plat::registry_file();
  else {
    std::fprintf(stderr, "qmachine: unknown folder %s\n", argv[2]);
    return 2;
  }
  if (path.empty()) {
    std::fputs("qmachine: the machine folder cannot be made (set QUILLON_ROOT)\n", stderr);
    return 1;
  }
  std::printf("%s\n", path.c_str());
  return 0;
}
