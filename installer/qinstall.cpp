// qinstall: puts IP-Quillon into the stand-in machine named by QUILLON_ROOT,
// as the product's installation script puts it on a Windows machine.
//
//   qinstall [--folder PATH] [--no-printer-list]
//   qinstall --remove LOG
//
// The programs and libraries come from beside qinstall: the product folder of
// an installed prefix (<libdir>/ip-quillon), or in a build tree its own folder
// and the library folder beside it. The machine gets the platform library
// qinstall itself runs on, in its system folder, where the programs and
// libraries of the product find it as Windows programs find the system's
// libraries. Into the install folder (C:\Program Files\IP-QLX unless --folder
// names one, as a host path or a drive path) go the programs and
// libostrav.so, and the platform
// library too when the programs do not reach the system folder from there
// (see the RUNPATH in CMakeLists.txt); the port monitor goes into the system
// folder, the uninstall utility into the Windows folder as uninst.exe. A file
// that is already in place (the install folder is where qinstall takes it
// from) is left as it is and out of the log. The App Paths
// value names the install folder as the machine's programs see it (a drive
// path, drives.h), and the install log IP-QLX.isu in it lists everything made
// (see install_log.h). Then the monitor is registered through libostrav.so,
// and Korrin -install, started in the install folder as an installation
// script starts it, puts the printer list there and stores that folder;
// discover -install after it writes its unit data file there. Both search
// the network, so they run only on a network of one's own (--no-printer-list
// leaves them out).
//
// The log is begun as soon as its folder is there, and every later item is
// listed in it (on disk) just before it is made; the platform library and the
// uninstall utility that runs on it are the first things installed. So
// whatever stops an installation, the machine's uninst.exe removes what it
// made: an entry for something never made is passed over. When the log
// itself cannot be written, nothing more is made. An installation stopped
// before the machine has its uninst.exe names what it left and the command
// that removes it: qinstall --remove LOG does what uninst.exe would.
//
// Exit code 0 when the product is installed (with --remove: when all the log
// lists is gone), 1 otherwise.
#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/settings_store.h"
#include "installer/file_io.h"
#include "installer/install_log.h"
#include "installer/log_removal.h"
#include "installer/log_writer.h"
#include "installer/ostrav.h"
#include "platform/drives.h"
#include "platform/error_text.h"
#include "platform/host_files.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/windows_folders.h"

namespace {

namespace fs = std::filesystem;
using install_log::entry;
using install_log::kind;

constexpr const char* PRODUCT = "IP-QLX";
constexpr const char* DEFAULT_FOLDER = "C:\\Program Files\\IP-QLX";
constexpr const char* LOG_NAME = "IP-QLX.isu";
constexpr const char* MONITOR_TEXT = "IP-QLX|libbrevik.so";
// The spooler keeps a monitor's registration in its key of this name.
constexpr const char* MONITOR_KEY = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\IP-QLX";

constexpr int DONE = 0;
constexpr int FAILED = 1;

struct error_text {
  std::string text;
};

// Stores a text value under HKEY_LOCAL_MACHINE, making the key when missing;
// the registry's result.
LONG set_text_value(const char* key_path, const char* name, const std::string& text) {
  plat::reg_key key = 0;
  LONG rc = plat::reg_create_key(plat::HKEY_LOCAL_MACHINE, key_path, plat::KEY_ALL_ACCESS, &key, nullptr);
  if (rc != 0) return rc;
  rc = plat::reg_set_value(key, name, plat::REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1));
  plat::reg_close_key(key);
  return rc;
}

// The host path of one of the machine's Windows folders, given as
// windows_folders.h gives it; throws error_text when it cannot be made.
fs::path machine_folder(const std::string& drive_path, const char* what) {
  const std::string host = plat::host_path(drive_path);
  if (host.empty()) throw error_text{std::string("the machine's ") + what + " cannot be made"};
  return host;
}

// Why the drive path `path` has no host path: its drive is not the
// machine's, or it is C: and its folder cannot be made.
std::string missing_drive(const std::string& path) {
  const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  std::string why = std::string("the machine has no drive ") + drive + ":";
  if (drive == plat::MACHINE_DRIVE) why += " (its folder in " + plat::machine_root() + " cannot be made)";
  return why;
}

// `text` as one word of a shell command line: as it is when nothing in it
// means anything to the shell, else in single quotes.
std::string shell_word(const std::string& text) {
  constexpr std::string_view PLAIN =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+,:@%";
  if (!text.empty() && text.find_first_not_of(PLAIN) == std::string::npos) return text;
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

class installation {
 public:
  installation(const fs::path& bin, fs::path platform, fs::path folder)
      : sources_{bin / QUILLON_PRODUCT_FROM_BIN, bin, bin.parent_path() / "lib"},
        platform_(std::move(platform)),
        folder_(std::move(folder)) {}

  // Makes the install folder and begins the log in it; throws error_text on
  // a failure, when nothing is left made.
  void begin() {
    const std::vector<entry> folders = make_folders();
    const fs::path log = folder_ / LOG_NAME;
    if (const std::error_code error = log_.open(log.string(), folders)) {
      remove_folders(folders);
      throw error_text{"cannot write the install log " + log.string() + ": " + error.message()};
    }
    for (const entry& folder : folders) made_folders_.push_back(plat::host_path(folder.path));
    std::printf("qinstall: the install log is %s\n", log.c_str());
  }

  // The files and the App Paths value; throws error_text on a failure.
  void install_files() {
    // The uninstall utility and the library it runs on first, so that the
    // machine can remove whatever is made after.
    const fs::path system = machine_folder(plat::system_folder(), "system folder");
    copy(platform_, system / platform_.filename());
    copy(source("uninst"), machine_folder(plat::windows_folder(), "Windows folder") / "uninst.exe");
    for (const char* program : {"Korrin", "discover", "qsearch"}) {
      if (const fs::path from = find(program); !from.empty()) {
        copy(from, folder_ / program);
      } else if (std::string(program) == "qsearch") {
        throw error_text{"qsearch is in none of " + source_list()};
      }
    }
    // The unit access program's help page goes beside it.
    if (const fs::path help = find("kavhelp.htm"); !help.empty()) copy(help, folder_ / "kavhelp.htm");
    if (!programs_reach(system)) copy(platform_, folder_ / platform_.filename());
    copy(source("libostrav.so"), folder_ / "libostrav.so");
    copy(source("libbrevik.so"), system / "libbrevik.so");

    const std::string folder = plat::drive_path(folder_.string());
    const std::string app_paths = key_text(APP_PATHS_KEY);
    record({kind::key, app_paths, {}});
    record({kind::value, app_paths, "Path"});
    if (const LONG rc = set_text_value(app_paths.c_str(), "Path", folder); rc != 0) {
      throw error_text{"cannot write the App Paths value: " + plat::error_text(static_cast<DWORD>(rc))};
    }
    std::printf("qinstall: set HKLM\\%s \"Path\" to %s\n", app_paths.c_str(), folder.c_str());
  }

  // Registers the port monitor through the installation's own libostrav.so.
  // A monitor registered before is left out of the log, unless an earlier
  // installation here listed it.
  void register_monitor() {
    const fs::path path = folder_ / "libostrav.so";
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw error_text{std::string("cannot load ") + path.string() + ": " + ::dlerror()};
    const auto is_installed = reinterpret_cast<ostrav_fn>(::dlsym(library, "isMonitorInstalled"));
    const auto install = reinterpret_cast<ostrav_fn>(::dlsym(library, "vxInstallMonitor"));
    std::string failure;
    if (is_installed == nullptr || install == nullptr) {
      failure = path.string() + " lacks the monitor calls";
    } else if (is_installed(nullptr, nullptr, PRODUCT) == 1) {
      std::printf("qinstall: the monitor %s is registered already\n", PRODUCT);
    } else if (const std::error_code error = log_.add({kind::key, MONITOR_KEY, {}})) {
      failure = log_failure(error);
    } else if (install(nullptr, nullptr, MONITOR_TEXT) == 1) {
      std::printf("qinstall: registered the monitor %s (libbrevik.so)\n", PRODUCT);
    } else {
      failure = std::string("cannot register the monitor ") + PRODUCT + ": " + plat::error_text(plat::get_last_error());
    }
    ::dlclose(library);
    if (!failure.empty()) throw error_text{failure};
  }

  // Korrin -install sets up the printer list (it searches the network) in
  // its working folder, the install folder; it is waited for, and its
  // failure is the installation's. Then discover -install writes its unit
  // data file there too; it ends with -1 whatever it found, so only a start
  // that fails counts.
  void run_setup_programs(bool search_network) const {
    if (!search_network) {
      std::printf("qinstall: the printer list is left as it is\n");
      return;
    }
    if (!fs::exists(folder_ / "Korrin")) {
      std::printf("qinstall: Korrin is not built; the printer list is left as it is\n");
      return;
    }
    if (const DWORD code = run_installed("Korrin"); code != 0) {
      throw error_text{"Korrin -install failed with exit code " + std::to_string(code) +
                       ": the printer list is not set up"};
    }
    std::printf("qinstall: ran Korrin -install\n");
    if (fs::exists(folder_ / "discover")) {
      run_installed("discover");
      std::printf("qinstall: ran discover -install\n");
    }
  }

  // After a failure once the log is begun: how what was made is removed,
  // by the machine's uninst.exe or, before that is there, by `self` (this
  // qinstall) with --remove.
  void tell_removal(const fs::path& self) const {
    const std::string windows = plat::windows_folder();
    const fs::path uninst = fs::path(plat::host_path(windows)) / "uninst.exe";
    if (!windows.empty() && fs::exists(uninst)) {
      std::fprintf(stderr, "qinstall: the installation is not complete; %s -f\"%s\" removes what it made\n",
                   uninst.c_str(), log_.path().c_str());
      return;
    }
    std::string left = "the install log " + log_.path();
    if (!made_folders_.empty()) {
      const char* folders = made_folders_.size() == 1 ? "the folder " : "the folders ";
      left = folders + listed(made_folders_) + ", and " + left;
    }
    // The command names the machine, so that it removes from this one in
    // any shell.
    const std::string command = "QUILLON_ROOT=" + shell_word(fs::absolute(plat::machine_root()).string()) + " " +
                                shell_word(self.string()) + " --remove " + shell_word(log_.path());
    std::fprintf(stderr,
                 "qinstall: the installation is not complete, and the machine has no uninst.exe to remove what it "
                 "made\n"
                 "qinstall: left behind are %s, which lists everything made\n"
                 "qinstall: this command removes them: %s\n",
                 left.c_str(), command.c_str());
  }

 private:
  std::string log_failure(const std::error_code& error) const {
    return "cannot write the install log " + log_.path() + ": " + error.message();
  }

  // Runs the installed `program` with -install in the install folder, as an
  // installation script starts it, and waits for it; its exit code. Throws
  // error_text when it does not start.
  DWORD run_installed(const char* program) const {
    const std::string path = plat::drive_path((folder_ / program).string());
    DWORD code = 0;
    if (!plat::spawn_and_wait(path, {path, "-install"}, &code, plat::drive_path(folder_.string()))) {
      throw error_text{"cannot start " + (folder_ / program).string() + ": " + plat::error_text(plat::get_last_error())};
    }
    return code;
  }

  // Lists `e` in the log; throws error_text when the log cannot be written.
  void record(const entry& e) {
    if (const std::error_code error = log_.add(e)) throw error_text{log_failure(error)};
  }

  // Makes the missing folders of the install folder's path; the ones made,
  // outermost first. On a failure, none is left made.
  std::vector<entry> make_folders() const {
    std::vector<entry> made;
    fs::path path;
    for (const fs::path& part : folder_) {
      path /= part;
      if (path == path.root_path()) continue;
      std::error_code error;
      if (fs::is_directory(path, error)) continue;
      if ((error = plat::make_folder(path.string()))) {
        remove_folders(made);
        throw error_text{"cannot make the folder " + path.string() + (error ? ": " + error.message() : "")};
      }
      made.push_back({kind::folder, plat::drive_path(path.string()), {}});
      std::printf("qinstall: made the folder %s\n", path.c_str());
    }
    return made;
  }

  static void remove_folders(const std::vector<entry>& folders) {
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
      std::error_code ignored;
      fs::remove(plat::host_path(it->path), ignored);
    }
  }

  // Where the product file `name` is: the first source folder that holds
  // it, or nothing.
  fs::path find(const char* name) const {
    for (const fs::path& folder : sources_) {
      if (fs::exists(folder / name)) return folder / name;
    }
    return {};
  }

  // As find(); throws error_text when no source folder holds it.
  fs::path source(const char* name) const {
    fs::path path = find(name);
    if (path.empty()) throw error_text{std::string(name) + " is in none of " + source_list()};
    return path;
  }

  std::string source_list() const {
    std::string list;
    for (const fs::path& folder : sources_) list += (list.empty() ? "" : ", ") + folder.lexically_normal().string();
    return list;
  }

  // Whether the programs in the install folder find the platform library in
  // the system folder through their RUNPATH entry
  // $ORIGIN/../../Windows/<system folder>: from C:\Program Files\IP-QLX
  // (or any folder two down from drive C:) they do.
  bool programs_reach(const fs::path& system) const {
    std::error_code ignored;
    return fs::equivalent(folder_ / ".." / ".." / "Windows" / system.filename(), system, ignored);
  }

  // Copies through a new file beside the target, so that a library in use
  // is replaced, not overwritten. A target that is the source itself stays.
  void copy(const fs::path& from, const fs::path& to) {
    std::error_code same_error;
    if (fs::equivalent(from, to, same_error)) {
      std::printf("qinstall: %s is in place already\n", to.c_str());
      return;
    }
    record({kind::file, plat::drive_path(to.string()), {}});
    const fs::path fresh = to.string() + ".new";
    std::error_code error = installer::copy_file(from.string(), fresh.string());
    if (!error) {
      fs::rename(fresh, to, error);
      std::error_code ignored;
      if (error) fs::remove(fresh, ignored);
    }
    if (error) throw error_text{"cannot copy " + from.string() + " to " + to.string() + ": " + error.message()};
    std::printf("qinstall: installed %s\n", to.c_str());
  }

  fs::path sources_[3];  // where the product files are, in this order
  fs::path platform_;   // the platform library
  fs::path folder_;
  install_log::writer log_;
  std::vector<std::string> made_folders_;  // host paths, outermost first
};

constexpr const char* USAGE =
    "usage: qinstall [--folder PATH] [--no-printer-list]\n"
    "       qinstall --remove LOG\n"
    "  --no-printer-list  do not run Korrin -install and discover -install (which search the network)\n"
    "  --remove LOG       remove what an installation made, as its install log LOG lists it\n";

int usage() {
  std::fputs(USAGE, stderr);
  return FAILED;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  std::string removal_log;
  bool make_printer_list = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--remove" && argc == 3 && i == 1 && argv[2][0] != '\0') {
      removal_log = argv[++i];
    } else if (arg == "--folder" && i + 1 < argc && argv[i + 1][0] != '\0') {
      folder = argv[++i];
    } else if (arg == "--no-printer-list") {
      make_printer_list = false;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(USAGE, stdout);
      return DONE;
    } else {
      std::fprintf(stderr, "qinstall: unknown argument %s\n", arg.c_str());
      return usage();
    }
  }
  if (plat::machine_root().empty()) {
    std::fputs("qinstall: the machine folder cannot be made\n", stderr);
    return FAILED;
  }
  if (!removal_log.empty()) {
    const bool gone = install_log::remove_installation(removal_log, "qinstall") == install_log::removal::gone;
    return gone ? DONE : FAILED;
  }
  if (folder.empty()) folder = DEFAULT_FOLDER;
  if (plat::is_drive_path(folder)) {
    const std::string host = plat::host_path(folder);
    if (host.empty()) {
      std::fprintf(stderr, "qinstall: cannot make the folder %s: %s\n", folder.c_str(), missing_drive(folder).c_str());
      return FAILED;
    }
    folder = host;
  }
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    std::fprintf(stderr, "qinstall: cannot find its own folder: %s\n", error.message().c_str());
    return FAILED;
  }
  Dl_info platform{};
  if (::dladdr(reinterpret_cast<void*>(&plat::machine_root), &platform) == 0 || platform.dli_fname == nullptr) {
    std::fputs("qinstall: cannot find the platform library it runs on\n", stderr);
    return FAILED;
  }
  fs::path target = fs::absolute(folder).lexically_normal();
  if (!target.has_filename()) target = target.parent_path();
  installation product(self.parent_path(), fs::absolute(platform.dli_fname), target);
  try {
    product.begin();
  } catch (const error_text& failure) {
    std::fprintf(stderr, "qinstall: %s\n", failure.text.c_str());
    return FAILED;
  }
  try {
    product.install_files();
    product.register_monitor();
    product.run_setup_programs(make_printer_list);
  } catch (const error_text& failure) {
    std::fprintf(stderr, "qinstall: %s\n", failure.text.c_str());
    product.tell_removal(self);
    return FAILED;
  }
  std::printf("qinstall: IP-Quillon is installed in %s\n", target.c_str());
  return DONE;
}
