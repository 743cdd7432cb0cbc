// qspool: the spooler of the stand-in machine from a shell. Registers
// monitors and printers, lists a monitor's ports, and prints files as jobs
// through the monitor that offers the printer's port.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/error_text.h"
#include "platform/job_source.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/spooler.h"
#include "platform/version.h"

namespace {

// Maps a shell command onto the spooler calls and turns their outcome into text and an exit code:
// 0 for done, 1 for a failure, 2 for a wrong command line. main hands the whole argument list to
// one command function, which checks its length and words itself. The listing commands share
// enumerate, which fetches a buffer of records, and entry, which reads one record out of it.
// Printing collects all jobs first and then gives each a thread; progress goes to stderr while
// they run, and results are printed once all threads have joined.
constexpr const char* USAGE =
    "usage: qspool monitor add NAME ENVIRONMENT LIBRARY   register a monitor library of the system folder\n"
    "       qspool monitor delete NAME\n"
    "       qspool monitor list\n"
    "       qspool printer add NAME PORT                  add a printer on a monitor's port\n"
    "       qspool printer delete NAME\n"
    "       qspool printer list\n"
    "       qspool ports MONITOR [1|2]                    list a monitor's ports (level 1 or 2)\n"
    "       qspool print PRINTER [FILE|-] [PRINTER FILE]...\n"
    "                                                     print files (or standard input) as jobs,\n"
    "                                                     each job on its own thread\n";

int usage() {
  std::fputs(USAGE, stderr);
  return 2;
}

// The reason printed is the last error as it stands when this runs, not one passed in. Returns 1
// so that callers can report and leave in one statement.
int failed(const std::string& what) {
  std::fprintf(stderr, "qspool: %s: %s\n", what.c_str(), plat::error_text(plat::get_last_error()).c_str());
  return 1;
}

// Calls an enumeration twice, as the spooler's clients do: once for the size,
// once for the answer.
template <typename Call>
bool enumerate(Call call, std::vector<BYTE>& buffer, DWORD& count) {
  DWORD needed = 0;
  // With no room offered, success means there was nothing to copy, so the buffer stays empty. Any
  // error other than a buffer too small is a real failure; that one alone leads on to the second
  // call, with needed giving the size.
  if (call(nullptr, 0, &needed, &count)) return true;
  if (plat::get_last_error() != plat::ERROR_INSUFFICIENT_BUFFER) return false;
  buffer.assign(needed, 0);
  return call(buffer.data(), needed, &needed, &count) != FALSE;
}

// Reads record i by its offset: with records of 24 bytes, entry 2 starts at byte 48. Copying with
// memcpy avoids treating plain bytes as an Info in place. Pointers inside the record are copied as
// they are, so callers keep the buffer until they have printed the texts.
template <typename Info>
Info entry(const std::vector<BYTE>& buffer, DWORD i) {
  Info info{};
  std::memcpy(&info, buffer.data() + i * sizeof(Info), sizeof info);
  return info;
}

// The sizes tested count the command word itself: "monitor add NAME ENVIRONMENT LIBRARY" is 5. A
// wrong count or an unknown action falls through to the usage text.
int monitor_command(const std::vector<std::string>& args) {
  if (args.size() == 5 && args[1] == "add") {
    // The structure wants char pointers, so the constness is cast away; they point into args,
    // which outlives the call.
    plat::monitor_info_2 info{const_cast<char*>(args[2].c_str()), const_cast<char*>(args[3].c_str()),
                              const_cast<char*>(args[4].c_str())};
    if (!plat::add_monitor(nullptr, 2, &info)) return failed("cannot add monitor " + args[2] + " from " + args[4]);
    std::printf("monitor %s added (%s)\n", args[2].c_str(), args[4].c_str());
    return 0;
  }
  if (args.size() == 3 && args[1] == "delete") {
    if (!plat::delete_monitor(nullptr, nullptr, args[2].c_str())) return failed("unknown monitor " + args[2]);
    std::printf("monitor %s deleted\n", args[2].c_str());
    return 0;
  }
  if (args.size() == 2 && args[1] == "list") {
    std::vector<BYTE> buffer;
    DWORD count = 0;
    auto call = [](BYTE* b, DWORD s, DWORD* n, DWORD* c) { return plat::enum_monitors(nullptr, 2, b, s, n, c); };
    if (!enumerate(call, buffer, count)) return failed("cannot list monitors");
    for (DWORD i = 0; i < count; ++i) {
      const auto info = entry<plat::monitor_info_2>(buffer, i);
      std::printf("%s\t%s\t%s\n", info.name, info.environment, info.dll_name);
    }
    return 0;
  }
  return usage();
}

int printer_command(const std::vector<std::string>& args) {
  if (args.size() == 4 && args[1] == "add") {
    plat::printer_info_2 info{const_cast<char*>(args[2].c_str()), const_cast<char*>(args[3].c_str())};
    if (!plat::add_printer(nullptr, 2, &info)) {
      // Two errors get a message of their own because the user can act on them: a port that no
      // monitor offers, and a name already taken.
      const DWORD error = plat::get_last_error();
      if (error == plat::ERROR_UNKNOWN_PORT) return failed("no registered monitor offers the port " + args[3]);
      if (error == plat::ERROR_PRINTER_ALREADY_EXISTS) return failed("printer " + args[2] + " exists already");
      return failed("cannot add printer " + args[2]);
    }
    std::printf("printer %s added on port %s\n", args[2].c_str(), args[3].c_str());
    return 0;
  }
  if (args.size() == 3 && args[1] == "delete") {
    plat::spool_handle handle = 0;
    if (!plat::open_printer(args[2].c_str(), &handle, nullptr)) return failed("unknown printer " + args[2]);
    // Deleting works on an open handle. The outcome is kept in a variable so that the handle is
    // closed whether or not the deletion worked.
    const BOOL deleted = plat::delete_printer(handle);
    plat::close_printer(handle);
    if (!deleted) return failed("cannot delete printer " + args[2]);
    std::printf("printer %s deleted\n", args[2].c_str());
    return 0;
  }
  if (args.size() == 2 && args[1] == "list") {
    std::vector<BYTE> buffer;
    DWORD count = 0;
    auto call = [](BYTE* b, DWORD s, DWORD* n, DWORD* c) {
      return plat::enum_printers(plat::PRINTER_ENUM_LOCAL, nullptr, 2, b, s, n, c);
    };
    if (!enumerate(call, buffer, count)) return failed("cannot list printers");
    for (DWORD i = 0; i < count; ++i) {
      const auto info = entry<plat::printer_info_2>(buffer, i);
      std::printf("%s\t%s\n", info.printer_name, info.port_name);
    }
    return 0;
  }
  return usage();
}

std::string text_of(const void* text) { return plat::spool_text_to_ansi(text); }

int ports_command(const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > 3) return usage();
  const DWORD level = args.size() == 3 ? static_cast<DWORD>(std::stoul(args[2])) : 1;
  const plat::monitor_functions* monitor = plat::load_monitor(args[1].c_str());
  if (monitor == nullptr) return failed("cannot load monitor " + args[1]);
  std::vector<BYTE> buffer;
  DWORD count = 0;
  // The ports are asked of the monitor directly, through its function table; the lambda gives that
  // call the shape enumerate expects and adds the level.
  auto call = [&](BYTE* b, DWORD s, DWORD* n, DWORD* c) { return monitor->enum_ports(nullptr, level, b, s, n, c); };
  if (!enumerate(call, buffer, count)) return failed("the monitor cannot list its ports at level " + args[2]);
  for (DWORD i = 0; i < count; ++i) {
    // The record type has to match the level asked for, because entry steps through the buffer by
    // the size of that type.
    if (level == 1) {
      std::printf("%s\n", text_of(entry<plat::port_info_1>(buffer, i).name).c_str());
    } else {
      const auto info = entry<plat::port_info_2>(buffer, i);
      std::printf("%s\t%s\t%s\t%u\n", text_of(info.port_name).c_str(), text_of(info.monitor_name).c_str(),
                  text_of(info.description).c_str(), info.port_type);
    }
  }
  return 0;
}

// One job with all its thread needs. Each thread works on its own element, so these fields need no
// lock; main reads the result only after the join.
struct job_request {
  std::string printer;
  plat::job_source source;
  plat::job_result result;
  // What its progress lines last said; touched by the job's thread only.
  std::string told;
  std::chrono::steady_clock::time_point last_share{};
};

std::mutex output_guard;  // one progress line at a time

// Called from the job threads; the lock is held for just the one write.
void say(const job_request& job, const plat::job_progress& progress, const std::string& text) {
  std::lock_guard lock(output_guard);
  std::fprintf(stderr, "qspool: job %u on %s: %s\n", progress.job_id, job.printer.c_str(), text.c_str());
}

// What the port tells of its unit, when it changes, and a restart with why
// and when; while the unit takes data, the share sent once a second.
void report(job_request& job, const plat::job_progress& progress) {
  const plat::port_status& status = progress.status;
  if (status.kind != plat::PORT_STATUS_NONE) {
    // A lost connection is told with the restart that follows.
    if (status.kind == plat::PORT_STATUS_CONNECTION_LOST && !progress.restarting) return;
    // Repeated reports with the same text print nothing, so a lasting condition gives one line
    // however often the port is polled.
    if (status.text != job.told) say(job, progress, status.text);
    job.told = status.text;
    return;
  }
  // Forgetting the last text once the condition has cleared lets the same trouble be told again if
  // it comes back.
  job.told.clear();
  const auto now = std::chrono::steady_clock::now();
  // The test for a total of zero also protects the division below. With 700 of 3000 bytes sent,
  // the line reads "23% (700 of 3000 bytes)", since the division drops the fraction.
  if (now - job.last_share < std::chrono::seconds(1) || progress.total == 0) return;
  // Set only when a line is printed; if skipped calls moved it too, frequent reports would keep
  // putting the next line off.
  job.last_share = now;
  say(job, progress,
      std::to_string(progress.sent * 100 / progress.total) + "% (" + std::to_string(progress.sent) + " of " +
          std::to_string(progress.total) + " bytes)");
}

int print_command(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage();
  // The spool folder is in the machine folder; without one there is none.
  const std::string machine = plat::machine_root();
  if (machine.empty()) {
    std::fputs("qspool: the machine folder cannot be made\n", stderr);
    return 1;
  }
  std::vector<job_request> jobs;
  bool stdin_taken = false;
  // Arguments come in pairs of printer and file, and a last printer without a file reads standard
  // input: for "print A x.bin B", i = 1 gives A with x.bin and i = 3 gives B with "-".
  for (std::size_t i = 1; i < args.size(); i += 2) {
    const std::string source = i + 1 < args.size() ? args[i + 1] : "-";
    if (source == "-") {
      // Nothing has been started at this point, so a second "-" turns the whole command down
      // before any job prints.
      if (stdin_taken) return usage();  // standard input is read once
      stdin_taken = true;
      // Kept in the machine's spool folder as it is read, so that a restart
      // can read it again.
      jobs.push_back({args[i], plat::job_source::stream(0, machine + "/spool"), {}, {}, {}});
    } else {
      jobs.push_back({args[i], plat::job_source::file(source), {}, {}, {}});
    }
  }
  std::vector<std::thread> threads;
  // The threads hold references into jobs, so the vector must be complete before the first one
  // starts; a later push_back could move the elements away from under them.
  for (job_request& job : jobs) {
    threads.emplace_back([&job] {
      job.result = plat::print_job(job.printer.c_str(), job.source,
                                   [&job](const plat::job_progress& p) { report(job, p); });
    });
  }
  // Every thread has to be joined before the results are read, and before the vector goes, since
  // destroying a running std::thread ends the program.
  for (std::thread& thread : threads) thread.join();

  // Results come in command-line order, whichever job finished first. One failed job makes the
  // exit code 1, but the others are still reported.
  int status = 0;
  for (const job_request& job : jobs) {
    const plat::job_result& r = job.result;
    if (!r.ok) {
      std::fprintf(stderr, "qspool: job on %s failed: %s\n", job.printer.c_str(), r.error.c_str());
      status = 1;
      continue;
    }
    std::printf("job %u on %s: %llu bytes printed", r.job_id, job.printer.c_str(),
                static_cast<unsigned long long>(r.bytes));
    if (r.restarts > 0) std::printf(", restarted %d time%s", r.restarts, r.restarts == 1 ? "" : "s");
    if (r.status & plat::JOB_STATUS_PRINTED) std::printf(", sent to printer");
    std::printf("\n");
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // The spooler runs without a console: the product's diagnostic lines go to
  // the trace route, not into this command's output.
  plat::free_console();
  // The program name is left out, so args[0] is the command and args[1] its action or first
  // operand.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  if (args[0] == "monitor") return monitor_command(args);
  if (args[0] == "printer") return printer_command(args);
  if (args[0] == "ports") return ports_command(args);
  if (args[0] == "print") return print_command(args);
  return usage();
}
