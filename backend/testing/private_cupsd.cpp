/*
 * Builds a folder with all that a cupsd needs, starts the daemon on it and runs CUPS clients
 * against its socket. The constructor lays out folders, programs and configuration before the
 * start, then polls until the scheduler answers. A step that fails early leaves running() false,
 * and the destructor copes with either state. Waiting is done by running lpstat again and again
 * through client().
 */
#include "backend/testing/private_cupsd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/testing/temp_machine.h"

namespace backend_testing {
namespace {

namespace fs = std::filesystem;
using plat::testing::bin_dir;
using plat::testing::lib_dir;

constexpr const char* CUPSD = "/usr/sbin/cupsd";
constexpr const char* CUPS_SERVER_BIN = "/usr/lib/cups";
constexpr std::chrono::seconds PATIENCE{60};

}  // namespace

// Names the first lack found, so a host may lack more than the answer says.
std::string private_cupsd::missing() {
  if (!fs::exists(CUPSD)) return "cupsd (cups-daemon)";
  if (!fs::exists("/usr/sbin/lpadmin") || !fs::exists("/usr/bin/lp")) return "the CUPS clients (cups-client)";
  if (!fs::exists(std::string(CUPS_SERVER_BIN) + "/backend/socket") ||
      !fs::exists(std::string(CUPS_SERVER_BIN) + "/daemon/cups-deviced")) {
    return "CUPS's backends and device daemon (cups)";
  }
  return "";
}

private_cupsd::private_cupsd(const std::string& machine) {
  std::string pattern = fs::temp_directory_path().string() + "/quillon-cupsd-XXXXXX";
  // mkdtemp writes the real name over the X's in place. On failure folder_ stays empty, which
  // tells the destructor that there is nothing to remove.
  if (::mkdtemp(pattern.data()) == nullptr) return;
  folder_ = pattern;
  socket_ = folder_ + "/cups.sock";
  // CUPS's socket backend runs as lp: it must reach its own program.
  ::chmod(folder_.c_str(), 0755);
  // These come before the copies and links below, which do not create parent folders.
  for (const char* sub : {"etc", "spool/tmp", "state", "cache", "log", "bin/backend", "bin/daemon", "bin/filter",
                          "bin/lib"}) {
    fs::create_directories(folder_ + "/" + sub);
  }
  const std::string bin = folder_ + "/bin";
  // The backend as installed: mode 0700, the platform library found through
  // its RUNPATH ($ORIGIN/../lib).
  fs::copy_file(bin_dir() + "/quillon", bin + "/backend/quillon");
  fs::permissions(bin + "/backend/quillon", fs::perms::owner_all);
  fs::copy_file(lib_dir() + "/libquillon_platform.so", bin + "/lib/libquillon_platform.so");
  for (const char* program : {"backend/socket", "daemon/cups-deviced", "daemon/cups-exec"}) {
    fs::create_symlink(std::string(CUPS_SERVER_BIN) + "/" + program, bin + "/" + program);
  }
  // The unnamed stream closes at the end of the statement, so the file is complete before cupsd
  // reads it. SetEnv hands the test's machine to the backend, and ErrorLog has to match the path
  // in error_log().
  std::ofstream(folder_ + "/etc/cups-files.conf")
      << "ServerRoot " << folder_ << "/etc\n"
      << "RequestRoot " << folder_ << "/spool\n"
      << "TempDir " << folder_ << "/spool/tmp\n"
      << "StateDir " << folder_ << "/state\n"
      << "CacheDir " << folder_ << "/cache\n"
      << "ServerBin " << bin << "\n"
      << "DataDir /usr/share/cups\n"
      << "ErrorLog " << folder_ << "/log/error_log\n"
      << "AccessLog " << folder_ << "/log/access_log\n"
      << "PageLog " << folder_ << "/log/page_log\n"
      << "Sandboxing relaxed\n"
      << "SetEnv QUILLON_ROOT " << machine << "\n"
      << "PassEnv ASAN_OPTIONS UBSAN_OPTIONS\n";
  // Listening on the socket alone takes no TCP port, so it cannot clash with the system's CUPS.
  std::ofstream(folder_ + "/etc/cupsd.conf") << "Listen " << socket_ << "\n"
                                             << "LogLevel debug\n"
                                             << "Browsing No\n"
                                             << "WebInterface No\n"
                                             << "DefaultShared No\n"
                                             << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n";
  // With -f cupsd stays in the foreground, so the process started here is the daemon that the
  // destructor stops.
  if (!cupsd_.start({CUPSD, "-f", "-c", folder_ + "/etc/cupsd.conf", "-s", folder_ + "/etc/cups-files.conf"})) {
    return;
  }
  // A started process may not answer yet. Until it does, lpstat says "scheduler is not running",
  // which does not hold this text.
  running_ = wait_for({"-r"}, "scheduler is running");
}

private_cupsd::~private_cupsd() {
  // The daemon stops first, as it still writes its logs and spool in the folder removed next.
  cupsd_.stop(SIGTERM, 30);
  if (!folder_.empty()) {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
}

std::string private_cupsd::error_log() const { return plat::testing::read_whole_file(folder_ + "/log/error_log"); }

plat::testing::program_result private_cupsd::client(const std::vector<std::string>& argv) const {
  // The administration commands live in sbin, which a user's PATH may lack.
  std::vector<std::string> command = argv;
  // argv must hold at least the program's name. "lpadmin" becomes "/usr/sbin/lpadmin", while a
  // command not found there keeps its bare name.
  if (fs::exists("/usr/sbin/" + command[0])) command[0] = "/usr/sbin/" + command[0];
  return plat::testing::run_program(plat::testing::as_user(command, {"CUPS_SERVER=" + socket_}));
}

// The text is matched anywhere in the output: "lab-1" would also be found in "lab-10", so a job's
// id needs the blank that follows it.
bool private_cupsd::wait_for(const std::vector<std::string>& args, const std::string& text) const {
  std::vector<std::string> argv = {"lpstat"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto give_up = std::chrono::steady_clock::now() + PATIENCE;
  // The deadline is looked at between runs of lpstat, so a slow run can stretch the wait past it.
  while (std::chrono::steady_clock::now() < give_up) {
    if (client(argv).out.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace backend_testing
