// Print jobs: one job at a time per calling thread, driven through the port's
// monitor the way the Windows spooler drives it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/error_text.h"
#include "platform/last_error.h"
#include "platform/machine_settings.h"
#include "platform/spooler_internal.h"

namespace plat {
namespace {

constexpr std::size_t CHUNK = 64 * 1024;  // bytes handed to one write call at most

struct job_record {
  std::string printer;
  DWORD status = 0;
  bool restart = false;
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

// The file to print, read piece by piece from any offset.
class job_source {
 public:
  explicit job_source(const std::string& path) : fd_(::open(host_path(path).c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~job_source() {
    if (fd_ >= 0) ::close(fd_);
  }
  job_source(const job_source&) = delete;
  job_source& operator=(const job_source&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::uint64_t size() const {
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
  }
  // Reads up to CHUNK bytes at `offset` into `buffer`; the count, 0 at the end or on error.
  std::size_t read(std::uint64_t offset, std::vector<BYTE>& buffer) const {
    const ssize_t got = ::pread(fd_, buffer.data(), CHUNK, static_cast<off_t>(offset));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }

 private:
  int fd_;
};

enum class pass_result { done, restart, failed };

// Writes the whole job once, from its first byte.
pass_result write_job(const monitor_functions& monitor, port_handle_t port, const job_source& source,
                      job_progress& progress, const std::function<void(const job_progress&)>& report,
                      std::string& error) {
  std::vector<BYTE> buffer(CHUNK);
  progress.sent = 0;
  while (progress.sent < progress.total) {
    const std::size_t length = source.read(progress.sent, buffer);
    if (length == 0) {
      error = "cannot read the job's file";
      return pass_result::failed;
    }
    std::size_t done = 0;
    while (done < length) {
      DWORD written = 0;
      const BOOL ok = monitor.write_port(port, buffer.data() + done, static_cast<DWORD>(length - done), &written);
      if (take_restart(progress.job_id)) return pass_result::restart;
      if (!ok) {
        error = error_text("the port refused the data", get_last_error());
        return pass_result::failed;
      }
      done += written;
      progress.sent += written;
      progress.stalled = written == 0;
      if (report) report(progress);
    }
  }
  return pass_result::done;
}

}  // namespace

namespace spooler {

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

job_result print_file(const char* printer, const std::string& path,
                      const std::function<void(const job_progress&)>& progress) {
  job_result result;
  spool_handle handle = 0;
  if (!open_printer(printer, &handle, nullptr)) {
    result.error = std::string("unknown printer: ") + printer;
    return result;
  }
  const std::string port_name = spooler::read_text(std::string(spooler::PRINTERS_KEY) + "\\" + printer, "Port");
  close_printer(handle);
  const job_source source(path);
  if (!source.ok()) {
    result.error = "cannot open " + path + ": " + std::strerror(errno);
    return result;
  }
  // The port belongs to the first registered monitor that opens it.
  const monitor_functions* monitor = nullptr;
  port_handle_t port = 0;
  const spooler::platform_text port_text(port_name);
  const auto monitors = spooler::subkeys(spooler::MONITORS_KEY);
  if (!monitors) {
    result.error = "cannot read the monitors: " + plat::error_text(get_last_error());
    return result;
  }
  DWORD open_error = ERROR_UNKNOWN_PORT;
  for (const std::string& name : *monitors) {
    const monitor_functions* candidate = load_monitor(name.c_str());
    if (candidate == nullptr || candidate->open_port == nullptr) continue;
    if (candidate->open_port(port_text.get(), &port)) {
      monitor = candidate;
      break;
    }
    if (get_last_error() != ERROR_UNKNOWN_PORT) open_error = get_last_error();
  }
  if (monitor == nullptr) {
    result.error = open_error == ERROR_UNKNOWN_PORT ? "no monitor offers the port " + port_name
                                                    : error_text("cannot open the port " + port_name, open_error);
    return result;
  }
  job_progress state{next_job_id++, 0, source.size(), 0, false};
  {
    std::lock_guard lock(jobs_guard);
    jobs[state.job_id] = job_record{printer, 0, false};
  }
  result.job_id = state.job_id;
  const spooler::platform_text printer_text(printer);
  for (;;) {
    begin_pass(state.job_id);
    if (!monitor->start_doc_port(port, printer_text.get(), state.job_id, 1, nullptr)) {
      result.error = error_text("cannot start the document", get_last_error());
      break;
    }
    pass_result pass = write_job(*monitor, port, source, state, progress, result.error);
    monitor->end_doc_port(port);
    // The monitor may ask at the end of the document too, once it knows
    // the unit lost what it had taken.
    if (take_restart(state.job_id) && pass == pass_result::done) pass = pass_result::restart;
    if (pass != pass_result::restart) {
      result.ok = pass == pass_result::done;
      break;
    }
    ++state.restarts;
    state.stalled = false;
    state.restarting = true;
    state.restart_pause = restart_pause(state.restarts);
    if (progress) progress(state);
    clock_sleep(state.restart_pause);
    state.restarting = false;
    state.restart_pause = std::chrono::milliseconds(0);
  }
  monitor->close_port(port);
  result.restarts = state.restarts;
  result.bytes = state.sent;
  result.status = job_status(state.job_id);
  std::lock_guard lock(jobs_guard);
  jobs.erase(state.job_id);
  return result;
}

}  // namespace plat
