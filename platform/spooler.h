// The stand-in print spooler: monitors and printers kept in the machine's
// registry, monitor libraries loaded from the machine's system folder, and
// print jobs driven through a monitor's function table the way the Windows
// spooler drives them.
//
// Texts passed to a monitor are UTF-16 on Windows NT and ANSI on Windows 95
// (the machine's platform id); the calls of this header take ANSI texts.
//
// Thread-safe: loaded monitors, open printer handles and jobs are kept in
// process-wide tables under one lock, the ports' statuses under another;
// each job runs on its caller's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "platform/export.h"
#include "platform/win_types.h"

namespace plat {

// ---- what a monitor library offers ---------------------------------------

// A port handle of a monitor.
using port_handle_t = std::intptr_t;
// A printer handle of the spooler; 0 is none.
using spool_handle = std::intptr_t;
// A text in the platform's form: UTF-16 on Windows NT, ANSI on Windows 95.
using spool_text = const void*;

// The function table a monitor fills at initialisation, slot by slot.
struct monitor_functions {
  BOOL (*enum_ports)(spool_text server, DWORD level, BYTE* ports, DWORD size, DWORD* needed, DWORD* returned);
  BOOL (*open_port)(spool_text name, port_handle_t* handle);
  void (*slot_3)();
  BOOL (*start_doc_port)(port_handle_t handle, spool_text printer_name, DWORD job_id, DWORD level, BYTE* doc_info);
  BOOL (*write_port)(port_handle_t handle, const BYTE* data, DWORD size, DWORD* written);
  BOOL (*read_port)(port_handle_t handle, BYTE* buffer, DWORD size, DWORD* read);
  BOOL (*end_doc_port)(port_handle_t handle);
  BOOL (*close_port)(port_handle_t handle);
  BOOL (*add_port)(spool_text server, std::intptr_t window, spool_text monitor_name);
  BOOL (*configure_port)(spool_text server, std::intptr_t window, spool_text port_name);
  BOOL (*delete_port)(spool_text server, std::intptr_t window, spool_text port_name);
  BOOL (*get_printer_data_from_port)(port_handle_t handle, DWORD control_id, spool_text value_name,
                                     spool_text in_buffer, DWORD in_size, void* out_buffer, DWORD out_size,
                                     DWORD* returned);
  void (*slot_13)();
};

// The one entry point a monitor library exports.
inline constexpr const char* MONITOR_ENTRY_POINT = "InitializeMonitorEx";
using initialize_monitor_fn = BOOL (*)(spool_text registry_root, monitor_functions* table);

// Port information, level 1 and 2; the texts point into the same buffer.
struct port_info_1 {
  void* name;
};
struct port_info_2 {
  void* port_name;
  void* monitor_name;
  void* description;
  DWORD port_type;
  DWORD reserved;
};

// ---- monitors -------------------------------------------------------------

struct monitor_info_1 {
  char* name;
};
struct monitor_info_2 {
  char* name;
  char* environment;
  char* dll_name;  // a bare file name in the system folder
};

// Registers a monitor (level 2). The library must be a bare file name of the
// system folder that loads and exports the entry point. FALSE with the last
// error: ERROR_INVALID_PARAMETER (level or monitor name), ERROR_INVALID_NAME
// (library), ERROR_MOD_NOT_FOUND, ERROR_PROC_NOT_FOUND or
// ERROR_PRINT_MONITOR_ALREADY_INSTALLED.
PLAT_API BOOL add_monitor(const char* server, DWORD level, const monitor_info_2* info);

// Removes a registration; ERROR_UNKNOWN_PRINT_MONITOR when there is none.
PLAT_API BOOL delete_monitor(const char* server, const char* environment, const char* name);

// Lists monitors at level 1 or 2 into `buffer`: structures first, texts from
// the end downwards. FALSE with ERROR_INSUFFICIENT_BUFFER and `*needed` set
// when the buffer is too small.
PLAT_API BOOL enum_monitors(const char* server, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                            DWORD* returned);

// The function table of a registered monitor, loaded and initialised once per
// process for each library it is registered with; null with the last error
// when it cannot be had (ERROR_UNKNOWN_PRINT_MONITOR once it is deleted).
PLAT_API const monitor_functions* load_monitor(const char* name);

// ---- printers ---------------------------------------------------------------

inline constexpr DWORD PRINTER_ENUM_LOCAL = 2;

struct printer_info_2 {
  char* printer_name;
  char* port_name;
};

// Adds a printer on a port that a registered monitor offers. FALSE with
// ERROR_INVALID_PRINTER_NAME, ERROR_PRINTER_ALREADY_EXISTS or ERROR_UNKNOWN_PORT.
PLAT_API BOOL add_printer(const char* server, DWORD level, const printer_info_2* info);

// Lists the printers at level 2 (name and port), as enum_monitors lists.
PLAT_API BOOL enum_printers(DWORD flags, const char* server, DWORD level, BYTE* buffer, DWORD size,
                            DWORD* needed, DWORD* returned);

// Opens a printer by name (defaults are not used); FALSE with
// ERROR_INVALID_PRINTER_NAME for an unknown printer.
PLAT_API BOOL open_printer(const char* name, spool_handle* handle, const void* defaults);
PLAT_API BOOL close_printer(spool_handle handle);
PLAT_API BOOL delete_printer(spool_handle handle);

// Job control on a printer handle: JOB_CONTROL_RESTART and
// JOB_CONTROL_SENT_TO_PRINTER are recorded in the job's status.
inline constexpr DWORD JOB_CONTROL_RESTART = 4;
inline constexpr DWORD JOB_CONTROL_SENT_TO_PRINTER = 6;
inline constexpr DWORD JOB_STATUS_PRINTED = 0x80;
inline constexpr DWORD JOB_STATUS_RESTART = 0x800;
PLAT_API BOOL set_job(spool_handle printer, DWORD job_id, DWORD level, BYTE* data, DWORD command);

// A text a monitor wrote in the platform's form, as ANSI ("" when it does
// not convert).
PLAT_API std::string spool_text_to_ansi(spool_text text);

// The registered monitor that offers the port, or "" when none does.
PLAT_API std::string port_monitor(const char* port_name);

// ---- port status ----------------------------------------------------------------

// What a monitor tells of the device behind one of its ports, for the jobs on
// the port to show: a kind and the monitor's own words for it.
inline constexpr DWORD PORT_STATUS_NONE = 0;             // nothing to tell: the device takes data
inline constexpr DWORD PORT_STATUS_REFUSED = 1;          // the device refuses the connection
inline constexpr DWORD PORT_STATUS_UNREACHABLE = 2;      // the device cannot be reached
inline constexpr DWORD PORT_STATUS_NOT_READING = 3;      // connected, the device takes no data
inline constexpr DWORD PORT_STATUS_CONNECTION_LOST = 4;  // the job's connection failed: the job starts again

struct port_status {
  DWORD kind = PORT_STATUS_NONE;
  std::string text;  // empty with PORT_STATUS_NONE
};

// Sets the status of the port named `port_name` (ANSI, as the monitor's
// ports are named) to `kind` with the words `text`; PORT_STATUS_NONE clears
// it (the text is not kept). The status stays until the monitor sets
// another. A job on the port that runs on the calling thread reports it at
// once through its progress callback, so that what the monitor tells before
// a wait shows before the wait; every job on the port carries it in its next
// report. FALSE with ERROR_INVALID_PARAMETER for an empty port name or a kind
// not listed above.
PLAT_API BOOL set_port_status(const char* port_name, DWORD kind, const char* text);

// The status last set for the port; kind PORT_STATUS_NONE when there is none.
PLAT_API port_status get_port_status(const char* port_name);

// ---- print jobs ---------------------------------------------------------------

struct job_progress {
  DWORD job_id;
  std::uint64_t sent;   // bytes of this attempt written to the port
  std::uint64_t total;
  int restarts;
  bool stalled;         // the last write took no bytes
  // The report made before the pause that precedes a restart says so, and
  // how long the job waits before it starts again (restarts counts this one).
  bool restarting = false;
  std::chrono::milliseconds restart_pause{0};
  // The status of the job's port at this report (set_port_status). A write
  // that took nothing from a port with no status says that the port takes no
  // data; the report before a restart pause says in words why the job starts
  // again, if the monitor told, and when.
  port_status status{};
};

struct job_result {
  bool ok = false;
  DWORD job_id = 0;
  DWORD status = 0;     // JOB_STATUS_* bits
  int restarts = 0;
  std::uint64_t bytes = 0;
  std::string error;    // why the job failed
  DWORD error_code = 0; // the last error behind `error` where there is one
                        // (ERROR_UNKNOWN_PORT: no monitor offers the port)
  bool cancelled = false;
};

class job_source;
using progress_fn = std::function<void(const job_progress&)>;

// Prints `source` to `printer` as one job through its port's monitor: open
// port, start doc, write until every byte is written, end doc, close. A
// restart asked for by the monitor, during the writes or at the end of the
// document, starts the job again from its first byte after a pause: the
// machine's "Restart Pause" setting (milliseconds, 1000 by default) before
// the first restart, doubling with each further one up to
// RESTART_PAUSE_CEILING_FACTOR times that (a minute by default). `progress`
// (may be empty) is called after every write and before every pause; its
// total is 0 while the source's length is not known. It is called on the
// job's thread, also from within a monitor's call when the monitor sets its
// port's status then.
//
// A stop requested through `stop` ends the job after the monitor's call in
// progress, or during a pause: the document is ended and the port closed as
// after the last write, so the unit's connection ends cleanly with what was
// sent; the result is not ok and `cancelled`.
inline constexpr int RESTART_PAUSE_CEILING_FACTOR = 60;

PLAT_API job_result print_job(const char* printer, job_source& source, const progress_fn& progress,
                              std::stop_token stop = {});

// print_job of the file at `path`.
PLAT_API job_result print_file(const char* printer, const std::string& path, const progress_fn& progress);

// Prints `source` as print_job does, on port `port` of the registered
// monitor `monitor`, for `printer`: a printer of another spooler (a CUPS
// queue) that hands its job to this machine. While the job runs the machine
// knows that printer, so the monitor can open it and control the job.
PLAT_API job_result print_to_port(const char* monitor, const char* port, const char* printer, job_source& source,
                                  const progress_fn& progress, std::stop_token stop = {});

}  // namespace plat
