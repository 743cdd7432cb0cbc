// quillon: the CUPS backend of IP-Quillon. Without arguments it lists the
// port monitor's ports as devices; with a job's arguments it prints the job
// to the port its device URI names, through the stand-in spooler's job loop,
// on the system machine (or the machine of QUILLON_ROOT, when that is set).
//
// Exit codes, as CUPS reads them:
//   CUPS_BACKEND_OK      the unit has the whole job (or the job was cancelled
//                        and its connection closed)
//   CUPS_BACKEND_FAILED  the job cannot print: its port is gone from the
//                        printer list, its file cannot be read; the queue's
//                        error policy decides
//   CUPS_BACKEND_STOP    nothing can print: IP-Quillon is not installed in the
//                        machine, a folder of the machine (or its registry)
//                        could be changed by another user than root, or its
//                        monitor does not load; the queue stops and keeps
//                        its jobs
// A unit that is offline is waited for, the job staying first in its queue
// and the wait shown in the printer's state, as long as the job is not
// cancelled; a unit that loses the job gets it again from its first byte.
#include <cups/backend.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend_args.h"
#include "backend/job_status.h"
#include "backend/port_list.h"
#include "platform/console.h"
#include "platform/error_text.h"
#include "platform/job_source.h"
#include "platform/last_error.h"
#include "platform/root_trust.h"
#include "platform/spooler.h"

namespace {

constexpr const char* MONITOR = "IP-QLX";

void say(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The machine folder the backend serves: QUILLON_ROOT when set, the system
// machine otherwise.
std::string serve_machine() {
  const char* named = std::getenv("QUILLON_ROOT");
  if (named == nullptr || *named == '\0') ::setenv("QUILLON_ROOT", QUILLON_SYSTEM_MACHINE, 1);
  return std::getenv("QUILLON_ROOT");
}

bool machine_present(const std::string& machine) {
  std::error_code ignored;
  return std::filesystem::is_directory(machine, ignored);
}

// Whether the backend, run as root, may open the machine's registry and load
// its monitor; when not, says which path another user could change and how
// to fix it.
bool machine_trusted() {
  const std::string refusal = plat::root_refusal();
  if (!refusal.empty()) say("ERROR: IP-Quillon's machine is not safe for root to use: " + refusal);
  return refusal.empty();
}

int list_devices(const std::string& machine) {
  // The devices of a host without IP-Quillon are none: no error for CUPS.
  if (!machine_present(machine)) {
    say("DEBUG: No IP-Quillon machine at " + machine);
    return CUPS_BACKEND_OK;
  }
  if (!machine_trusted()) return CUPS_BACKEND_OK;
  const auto ports = monitor_ports(MONITOR);
  if (!ports) {
    say(std::string("DEBUG: The port monitor ") + MONITOR + " does not list its ports: " +
        plat::error_text(plat::get_last_error()));
    return CUPS_BACKEND_OK;
  }
  for (const port_entry& port : *ports) std::printf("%s\n", device_line(port).c_str());
  return CUPS_BACKEND_OK;
}

// A cancelled job gets SIGTERM: every thread blocks it, and one waits for it
// and asks the job to stop.
void stop_on_sigterm(std::stop_source stop) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, stop]() mutable {
    int signal = 0;
    if (sigwait(&set, &signal) == 0) stop.request_stop();
  }).detach();
}

// Where standard input is kept while it is printed: CUPS's temporary folder.
std::string spool_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

int print_job(const backend_request& request, const std::string& machine) {
  // Before any thread of the platform's can start with SIGTERM unblocked.
  std::stop_source stop;
  stop_on_sigterm(stop);
  if (!machine_present(machine)) {
    say("ERROR: IP-Quillon is not installed: there is no machine folder at " + machine);
    return CUPS_BACKEND_STOP;
  }
  if (!machine_trusted()) return CUPS_BACKEND_STOP;
  if (plat::load_monitor(MONITOR) == nullptr) {
    say(std::string("ERROR: The port monitor ") + MONITOR + " of the machine at " + machine +
        " does not load: " + plat::error_text(plat::get_last_error()));
    return CUPS_BACKEND_STOP;
  }
  plat::job_source source = request.file ? plat::job_source::file(*request.file, request.copies)
                                         : plat::job_source::stream(STDIN_FILENO, spool_folder());
  const char* queue = std::getenv("PRINTER");
  job_status status(request.port, stderr);
  status.connecting();
  const plat::job_result result =
      plat::print_to_port(MONITOR, request.port.c_str(), queue != nullptr ? queue : request.port.c_str(), source,
                          std::ref(status), stop.get_token());
  const std::string bytes = std::to_string(result.bytes) + " bytes";
  if (result.ok) {
    say("INFO: The unit of " + request.port + " has the whole job (" + bytes + ")");
    return CUPS_BACKEND_OK;
  }
  if (result.cancelled) {
    say("INFO: Job cancelled after " + bytes + "; the connection to the unit of " + request.port + " is closed");
    return CUPS_BACKEND_OK;
  }
  if (result.error_code == plat::ERROR_UNKNOWN_PORT) {
    say("ERROR: The port " + request.port + " is no longer in IP-Quillon's printer list");
    return CUPS_BACKEND_FAILED;
  }
  say("ERROR: Printing on " + request.port + " failed: " + result.error);
  return CUPS_BACKEND_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
  // The product's diagnostic lines would mix into the device list.
  plat::free_console();
  std::signal(SIGPIPE, SIG_IGN);
  const backend_request request =
      read_arguments(std::vector<std::string>(argv, argv + argc), std::getenv("DEVICE_URI"));
  const std::string machine = serve_machine();
  switch (request.what) {
    case backend_request::list_devices:
      return list_devices(machine);
    case backend_request::print:
      return print_job(request, machine);
    case backend_request::invalid:
      break;
  }
  say("ERROR: " + request.error);
  return CUPS_BACKEND_FAILED;
}
