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

// "4 s", or "250 ms" below a second.
std::string pause_text(std::chrono::milliseconds pause) {
  if (pause < std::chrono::seconds(1)) return std::to_string(pause.count()) + " ms";
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(pause).count()) + " s";
}

// The port's status after a write that took `written` bytes: what the
// monitor told, or, when it told nothing of a write that took nothing, that
// the port takes no data.
port_status status_after_write(const std::string& port_name, DWORD written) {
  port_status status = get_port_status(port_name.c_str());
  if (written == 0 && status.kind == PORT_STATUS_NONE) {
    status = {PORT_STATUS_NOT_READING, "The port " + port_name + " takes no data; still trying"};
  }
  return status;
}

// The status a job shows before the pause that precedes a restart: why, when
// the monitor told it, and when the job starts again.
port_status restart_status(const std::string& port_name, const job_progress& progress) {
  const port_status told = get_port_status(port_name.c_str());
  const std::string again = "the job again from the start in " + pause_text(progress.restart_pause) + " (restart " +
                            std::to_string(progress.restarts) + ")";
  if (told.kind != PORT_STATUS_CONNECTION_LOST || told.text.empty()) {
    return {PORT_STATUS_CONNECTION_LOST, "Sending " + again};
  }
  return {PORT_STATUS_CONNECTION_LOST, told.text + "; sending " + again};
}

enum class pass_result { done, restart, failed, cancelled };

// The port's side of a job: its monitor, its name and its handle.
struct job_port {
  const monitor_functions& monitor;
  const std::string& name;
  port_handle_t handle;
};

// Writes the whole job once, from its first byte.
pass_result write_job(const job_port& port, job_source& source, job_progress& progress, const progress_fn& report,
                      const std::stop_token& stop, job_result& result) {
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
      const BOOL ok =
          port.monitor.write_port(port.handle, buffer.data() + done, static_cast<DWORD>(length - done), &written);
      if (take_restart(progress.job_id)) return pass_result::restart;
      if (!ok) {
        result.error_code = get_last_error();
        result.error = result.error_code == ERROR_UNKNOWN_PORT
                           ? "no monitor offers the port " + port.name + " any more"
                           : error_text("the port refused the data", result.error_code);
        return pass_result::failed;
      }
      done += written;
      progress.sent += written;
      progress.stalled = written == 0;
      progress.status = status_after_write(port.name, written);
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

// The passes of a job on an open port, until one ends it.
void run_passes(const job_port& port, const std::string& printer, job_source& source, job_progress& state,
                const progress_fn& progress, const std::stop_token& stop, job_result& result) {
  // What the monitor tells of its port during a call (before it waits for
  // its unit, say) is shown at once; a status cleared shows with the report
  // that follows the call.
  const spooler::port_status_listener listener(port.name, [&](const port_status& status) {
    if (status.kind == PORT_STATUS_NONE) return;
    state.status = status;
    if (progress) progress(state);
  });
  const spooler::platform_text printer_text(printer);
  for (;;) {
    begin_pass(state.job_id);
    if (!port.monitor.start_doc_port(port.handle, printer_text.get(), state.job_id, 1, nullptr)) {
      result.error_code = get_last_error();
      result.error = error_text("cannot start the document", result.error_code);
      return;
    }
    pass_result pass = write_job(port, source, state, progress, stop, result);
    port.monitor.end_doc_port(port.handle);
    // The monitor may ask at the end of the document too, once it knows
    // the unit lost what it had taken.
    if (take_restart(state.job_id) && pass == pass_result::done) pass = pass_result::restart;
    if (pass == pass_result::restart && stop.stop_requested()) pass = pass_result::cancelled;
    if (pass != pass_result::restart) {
      result.ok = pass == pass_result::done;
      result.cancelled = pass == pass_result::cancelled;
      if (result.cancelled) result.error = "the job was cancelled";
      return;
    }
    ++state.restarts;
    state.stalled = false;
    state.restarting = true;
    state.restart_pause = restart_pause(state.restarts);
    state.status = restart_status(port.name, state);
    if (progress) progress(state);
    pause_unless_stopped(state.restart_pause, stop);
    state.restarting = false;
    state.restart_pause = std::chrono::milliseconds(0);
  }
}

// The job on an open port, from its start to the port's close.
job_result run_job(const job_port& port, const std::string& printer, job_origin origin, job_source& source,
                   const progress_fn& progress, const std::stop_token& stop) {
  job_result result;
  job_progress state{next_job_id++, 0, source.size().value_or(0), 0, false};
  {
    std::lock_guard lock(jobs_guard);
    jobs[state.job_id] = job_record{.printer = printer, .origin = origin};
  }
  result.job_id = state.job_id;
  run_passes(port, printer, source, state, progress, stop, result);
  port.monitor.close_port(port.handle);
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
  return run_job({*monitor, port_name, port}, printer, job_origin::own_printer, source, progress, stop);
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
  const std::string name = port_name;
  return run_job({*monitor, name, port}, printer, job_origin::handed_over, source, progress, stop);
}

}  // namespace plat
