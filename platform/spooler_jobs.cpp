// Print jobs: one job at a time per calling thread, driven through the port's
// monitor the way the Windows spooler drives it.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/error_text.h"
#include "platform/job_source.h"
#include "platform/last_error.h"
#include "platform/machine_settings.h"
#include "platform/spooler_internal.h"

namespace plat {
namespace {

constexpr std::size_t CHUNK = 64 * 1024;  // bytes handed to one write call at most

// Where a job comes from: a printer of this machine (print_job), or another
// spooler that hands it over for a printer of its own (print_to_port).
enum class job_origin { own_printer, handed_over };

struct job_record {
  std::string printer;
  DWORD status = 0;
  bool restart = false;
  job_origin origin = job_origin::own_printer;
};

std::mutex jobs_guard;  // guards `jobs`
std::map<DWORD, job_record> jobs;
std::atomic<DWORD> next_job_id{1};

// Takes a pending restart request of the job, if there is one.
bool take_restart(DWORD job_id) {
  std::lock_guard lock(jobs_guard);
  job_record& job = jobs[job_id];
  const bool restart = job.restart;
  job.restart = false;
  return restart;
}

// A restarted job is not sent to the printer until its new pass has ended.
void begin_pass(DWORD job_id) {
  std::lock_guard lock(jobs_guard);
  jobs[job_id].status &= ~JOB_STATUS_PRINTED;
}

DWORD job_status(DWORD job_id) {
  std::lock_guard lock(jobs_guard);
  return jobs[job_id].status;
}

// The pause before restart number `restart` (from 1): the first pause,
// doubled for each restart before this one, up to the ceiling.
// A setting that is not a count of milliseconds counts as the default; one
// above an hour as an hour.
std::chrono::milliseconds restart_pause(int restart) {
  using namespace std::chrono_literals;
  const long long first = machine_setting_ms("Restart Pause", 1000ms, 1h).count();
  const long long ceiling = first * RESTART_PAUSE_CEILING_FACTOR;
  long long pause = first;
  for (int i = 1; i < restart && pause < ceiling; ++i) pause *= 2;
  return std::chrono::milliseconds(std::min(pause, ceiling));
}

std::string error_text(const std::string& what, DWORD code) { return what + " (error " + std::to_string(code) + ")"; }

enum class pass_result { done, restart, failed, cancelled };

// Writes the whole job once, from its first byte.
pass_result write_job(const monitor_functions& monitor, port_handle_t port, job_source& source,
                      job_progress& progress, const progress_fn& report, const std::stop_token& stop,
                      job_result& result) {
  std::vector<BYTE> buffer(CHUNK);
  progress.sent = 0;
  for (;;) {
    const ssize_t length = source.read(progress.sent, buffer.data(), buffer.size());
    if (length < 0) {
      result.error = source.error();
      return pass_result::failed;
    }
    if (length == 0) break;
    progress.total = source.size().value_or(0);
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(length)) {
      if (stop.stop_requested()) return pass_result::cancelled;
      DWORD written = 0;
      const BOOL ok = monitor.write_port(port, buffer.data() + done, static_cast<DWORD>(length - done), &written);
      if (take_restart(progress.job_id)) return pass_result::restart;
      if (!ok) {
        result.error_code = get_last_error();
        result.error = error_text("the port refused the data", result.error_code);
        return pass_result::failed;
      }
      done += written;
      progress.sent += written;
      progress.stalled = written == 0;
      if (report) report(progress);
    }
  }
  progress.total = progress.sent;
  return pass_result::done;
}

// Sleeps `pause`, in steps that look for a stop when one can come.
void pause_unless_stopped(std::chrono::milliseconds pause, const std::stop_token& stop) {
  constexpr std::chrono::milliseconds STEP{100};
  if (!stop.stop_possible()) return clock_sleep(pause);
  while (pause > std::chrono::milliseconds(0) && !stop.stop_requested()) {
    const auto step = std::min(pause, STEP);
    clock_sleep(step);
    pause -= step;
  }
}

// The port opened by the first registered monitor that offers it (or by
// `only`, when named): its functions, or null with `result` telling why.
const monitor_functions* open_port(const std::string& port_name, const char* only, port_handle_t& port,
                                   job_result& result) {
  const spooler::platform_text port_text(port_name);
  std::vector<std::string> monitors{only != nullptr ? only : ""};
  if (only == nullptr) {
    const auto registered = spooler::subkeys(spooler::MONITORS_KEY);
    if (!registered) {
      result.error_code = get_last_error();
      result.error = "cannot read the monitors: " + plat::error_text(result.error_code);
      return nullptr;
    }
    monitors = *registered;
  }
  DWORD open_error = ERROR_UNKNOWN_PORT;
  for (const std::string& name : monitors) {
    const monitor_functions* candidate = load_monitor(name.c_str());
    if (candidate == nullptr && only != nullptr) {
      result.error_code = get_last_error();
      result.error = error_text("cannot load the monitor " + name, result.error_code);
      return nullptr;
    }
    if (candidate == nullptr || candidate->open_port == nullptr) continue;
    if (candidate->open_port(port_text.get(), &port)) return candidate;
    if (get_last_error() != ERROR_UNKNOWN_PORT) open_error = get_last_error();
  }
  result.error_code = open_error;
  result.error = open_error == ERROR_UNKNOWN_PORT ? "no monitor offers the port " + port_name
                                                  : error_text("cannot open the port " + port_name, open_error);
  return nullptr;
}

// The job on an open port, from its start to the port's close.
job_result run_job(const monitor_functions& monitor, port_handle_t port, const std::string& printer,
                   job_origin origin, job_source& source, const progress_fn& progress, const std::stop_token& stop) {
  job_result result;
  job_progress state{next_job_id++, 0, source.size().value_or(0), 0, false};
  {
    std::lock_guard lock(jobs_guard);
    jobs[state.job_id] = job_record{.printer = printer, .origin = origin};
  }
  result.job_id = state.job_id;
  const spooler::platform_text printer_text(printer);
  for (;;) {
    begin_pass(state.job_id);
    if (!monitor.start_doc_port(port, printer_text.get(), state.job_id, 1, nullptr)) {
      result.error_code = get_last_error();
      result.error = error_text("cannot start the document", result.error_code);
      break;
    }
    pass_result pass = write_job(monitor, port, source, state, progress, stop, result);
    monitor.end_doc_port(port);
    // The monitor may ask at the end of the document too, once it knows
    // the unit lost what it had taken.
    if (take_restart(state.job_id) && pass == pass_result::done) pass = pass_result::restart;
    if (pass == pass_result::restart && stop.stop_requested()) pass = pass_result::cancelled;
    if (pass != pass_result::restart) {
      result.ok = pass == pass_result::done;
      result.cancelled = pass == pass_result::cancelled;
      if (result.cancelled) result.error = "the job was cancelled";
      break;
    }
    ++state.restarts;
    state.stalled = false;
    state.restarting = true;
    state.restart_pause = restart_pause(state.restarts);
    if (progress) progress(state);
    pause_unless_stopped(state.restart_pause, stop);
    state.restarting = false;
    state.restart_pause = std::chrono::milliseconds(0);
  }
  monitor.close_port(port);
  result.restarts = state.restarts;
  result.bytes = state.sent;
  result.status = job_status(state.job_id);
  std::lock_guard lock(jobs_guard);
  jobs.erase(state.job_id);
  return result;
}

}  // namespace

namespace spooler {

bool printing_for(const std::string& printer) {
  std::lock_guard lock(jobs_guard);
  return std::any_of(jobs.begin(), jobs.end(), [&](const auto& job) {
    return job.second.origin == job_origin::handed_over && job.second.printer == printer;
  });
}

bool record_job_command(const std::string& printer, DWORD job_id, DWORD command) {
  std::lock_guard lock(jobs_guard);
  const auto found = jobs.find(job_id);
  if (found == jobs.end() || found->second.printer != printer) return false;
  if (command == JOB_CONTROL_RESTART) {
    found->second.restart = true;
    found->second.status |= JOB_STATUS_RESTART;
  } else {
    found->second.status |= JOB_STATUS_PRINTED;
  }
  return true;
}

}  // namespace spooler

job_result print_job(const char* printer, job_source& source, const progress_fn& progress, std::stop_token stop) {
  job_result result;
  spool_handle handle = 0;
  if (!open_printer(printer, &handle, nullptr)) {
    result.error = std::string("unknown printer: ") + printer;
    return result;
  }
  const std::string port_name = spooler::read_text(std::string(spooler::PRINTERS_KEY) + "\\" + printer, "Port");
  close_printer(handle);
  if (!source.ok()) {
    result.error = source.error();
    return result;
  }
  port_handle_t port = 0;
  const monitor_functions* monitor = open_port(port_name, nullptr, port, result);
  if (monitor == nullptr) return result;
  return run_job(*monitor, port, printer, job_origin::own_printer, source, progress, stop);
}

job_result print_file(const char* printer, const std::string& path, const progress_fn& progress) {
  job_source source = job_source::file(path);
  return print_job(printer, source, progress);
}

job_result print_to_port(const char* monitor_name, const char* port_name, const char* printer, job_source& source,
                         const progress_fn& progress, std::stop_token stop) {
  job_result result;
  if (!source.ok()) {
    result.error = source.error();
    return result;
  }
  port_handle_t port = 0;
  const monitor_functions* monitor = open_port(port_name, monitor_name, port, result);
  if (monitor == nullptr) return result;
  return run_job(*monitor, port, printer, job_origin::handed_over, source, progress, stop);
}

}  // namespace plat
