// Port handles and the job data path: a port opened by name gets one of 20
// handles holding a copy of its printer record, taken from the printer list
// again at each connect, so that a job waiting for its unit follows the list;
// the first write of a job connects to the unit and the job's bytes go out in
// sends of at most 512 bytes, at most 51 sends per call. A job is whole at
// the unit or sent again: once a connection has carried bytes of the job,
// any failure of it restarts the job from its first byte on a new
// connection, and the end of the document reports the job sent only once
// one connection has taken it all.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/dotted_address.h"
#include "monitor/entry_points.h"
#include "monitor/monitor_state.h"
#include "monitor/monitor_trace.h"
#include "monitor/port_finish.h"
#include "monitor/port_status.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/last_error.h"
#include "platform/unique_descriptor.h"
#include "platform/version.h"

namespace {

constexpr DWORD SEND_PIECE = 512;
constexpr int SENDS_PER_CALL = 51;
constexpr auto CONNECT_RETRY_WAIT = std::chrono::milliseconds(5000);
constexpr auto RECEIVE_RETRY_WAIT = std::chrono::milliseconds(2000);
constexpr int NAME_BYTES = 500;  // room for a spooler name in ANSI

void wait(std::chrono::milliseconds time) { plat::clock_sleep(time); }

bool valid_index(plat::port_handle_t handle) { return handle >= 0 && handle < PORT_COUNT; }

BOOL invalid_handle() {
  monitor_trace(1, "Invalid port handle.");
  plat::set_last_error(plat::ERROR_INVALID_HANDLE);
  return FALSE;
}

// A handle that a write or read accepts: started, connecting or connected.
bool in_job(plat::port_handle_t handle) {
  if (!valid_index(handle)) return false;
  const auto state = port_table[handle].port_state.load();
  return state != PORT_FREE && state != PORT_OPEN;
}

// Writes the spooler's text as ANSI into `ansi`; false when it does not
// convert or does not fit.
bool ansi_name(plat::spool_text text, DWORD platform, char* ansi, int size) {
  if (platform != plat::VER_PLATFORM_WIN32_NT) {
    std::snprintf(ansi, static_cast<std::size_t>(size), "%s", static_cast<const char*>(text));
    return true;
  }
  const auto* wide = static_cast<const char16_t*>(text);
  const int needed = plat::wide_to_ansi(wide, -1, nullptr, 0);
  if (needed == 0 || needed > size) return false;
  return plat::wide_to_ansi(wide, -1, ansi, size) == needed;
}

// A name longer than any printer name is found nowhere.
int find_printer(const char* name) {
  if (std::strlen(name) > PRINTER_NAME_MAX) return -1;
  for (int i = 0; i < master_count; ++i) {
    if (std::strcmp(master_list[i].name, name) == 0) return i;
  }
  return -1;
}

int alloc_port_handle() {
  for (int i = 0; i < PORT_COUNT; ++i) {
    std::int32_t expected = PORT_FREE;
    if (port_table[i].port_state.compare_exchange_strong(expected, PORT_OPEN)) return i;
  }
  return -1;
}

int connect_port(plat::port_handle_t handle) {
  port_handle& port = port_table[handle];
  plat::unique_socket s(plat::ws_socket(AF_INET, SOCK_STREAM, 0));
  if (!s) {
    monitor_tracef(1, "Unable to open socket for connect failed. error = %d", plat::wsa_get_last_error());
    return 0;
  }
  monitor_tracef(0, "socket() openned.  Tep = %d.", s.get());
  const int on = 1;
  if (plat::ws_setsockopt(s.get(), SOL_SOCKET, SO_DEBUG, &on, sizeof on) != 0) {
    monitor_tracef(1, "setsockopt() for SO_DEBUG failed.  Error = %d.", plat::wsa_get_last_error());
  } else {
    monitor_trace(0, "Socket level debugging turned on.");
  }
  monitor_tracef(1, "Printer at address %s [%d].", dotted_address(port.printer.address).c_str(),
                 ntohs(port.printer.port));
  if (plat::ws_connect(s.get(), socket_address(port.printer), sizeof(sockaddr_in)) != 0) {
    monitor_tracef(1, "connect() failed.  error = %d.", plat::wsa_get_last_error());
    return 0;
  }
  port.socket = s.release();
  port.carried_bytes = false;
  port.port_state = PORT_CONNECTED;
  plat::ws_ioctl_nonblocking(port.socket, true);
  return 1;
}

// Tells the spooler what became of the port's job, tracing the call.
void control_job(const port_handle& port, const char* trace, DWORD command) {
  monitor_trace(0, trace);
  const BOOL result = plat::set_job(port.printer_handle, port.job_id, 0, nullptr, command);
  monitor_tracef(0, "SetJob() returned %d, error = %ld.", result, static_cast<long>(plat::get_last_error()));
}

// Closes the handle's connection, cutting it off when `abort` is set so
// that the unit drops what it has of the job; the handle has no connection
// then.
void close_connection(port_handle& port, bool abort) {
  std::lock_guard lock(connect_lock);
  if (abort) {
    const linger cut_off{1, 0};
    plat::ws_setsockopt(port.socket, SOL_SOCKET, SO_LINGER, &cut_off, sizeof cut_off);
  }
  plat::ws_closesocket(port.socket);
  port.port_state = PORT_STARTED;
}

// Takes the port's printer record from the printer list as the list is now;
// false when the port's name has left it.
bool follow_printer_list(port_handle& port) {
  std::lock_guard list(list_lock);
  update_printer_list();
  const int found = find_printer(port.printer.name);
  if (found < 0) return false;
  port.printer = master_list[found];
  return true;
}

enum class connect_outcome { connected, in_progress, failed, port_gone };

// The first step of a write or read: a started handle connects (outside the
// lock, waiting 5 s after a failure) to its printer as the list has it now;
// a connecting one is left alone.
connect_outcome ensure_connected(plat::port_handle_t handle) {
  port_handle& port = port_table[handle];
  {
    std::lock_guard lock(connect_lock);
    const auto state = port.port_state.load();
    if (state == PORT_CONNECTED) return connect_outcome::connected;
    if (state == PORT_CONNECTING) return connect_outcome::in_progress;
    port.port_state = PORT_CONNECTING;
  }
  if (!follow_printer_list(port)) {
    port.job_lost = true;
    port.port_state = PORT_STARTED;
    return connect_outcome::port_gone;
  }
  if (connect_port(handle) == 1) return connect_outcome::connected;
  report_connect_failure(port, plat::wsa_get_last_error(), CONNECT_RETRY_WAIT);
  wait(CONNECT_RETRY_WAIT);
  port.port_state = PORT_STARTED;
  return connect_outcome::failed;
}

// The job's connection failed with `error` after carrying bytes of the job,
// or the unit reset it: the unit may hold any part of the job, so the
// spooler is asked to send it again from its first byte, on a new
// connection. This one is cut off.
BOOL restart_job(port_handle& port, int error) {
  report_connection_lost(port, error);
  close_connection(port, true);
  port.job_lost = true;
  control_job(port, "KivWritePort() setting JOB_CONTROL_RESTART.", plat::JOB_CONTROL_RESTART);
  return FALSE;
}

// What a transfer entry point traces of itself.
struct transfer_texts {
  const char* entry;        // its name
  int in_progress_level;    // the level of `in_progress`
  const char* in_progress;  // when another thread is connecting the handle
};

// The opening the write and the read share: the call traced, the handle
// checked, the handle connected. True when the transfer goes on; otherwise
// `result` is what the entry point returns, with `*count` 0 unless the
// handle was invalid. A port whose name has left the printer list fails with
// ERROR_UNKNOWN_PORT.
bool begin_transfer(const transfer_texts& texts, plat::port_handle_t handle, DWORD* count, BOOL& result) {
  monitor_tracef(0, "%s() called.", texts.entry);
  monitor_tracef(0, "%s() handle = %d.", texts.entry, static_cast<int>(handle));
  if (!in_job(handle)) {
    monitor_trace(1, "Invalid port handle.");
    monitor_tracef(1, "%s() returning.", texts.entry);
    plat::set_last_error(plat::ERROR_INVALID_HANDLE);
    result = FALSE;
    return false;
  }
  switch (ensure_connected(handle)) {
    case connect_outcome::connected:
      return true;
    case connect_outcome::in_progress:
      monitor_trace(texts.in_progress_level, texts.in_progress);
      break;
    case connect_outcome::failed:
      monitor_tracef(1, "Unable to connect, %s() returning.", texts.entry);
      break;
    case connect_outcome::port_gone:
      monitor_trace(1, "Unable to find printer in master list.");
      monitor_tracef(1, "%s() returning.", texts.entry);
      *count = 0;
      plat::set_last_error(plat::ERROR_UNKNOWN_PORT);
      result = FALSE;
      return false;
  }
  *count = 0;
  plat::set_last_error(0);
  result = TRUE;
  return false;
}

}  // namespace

BOOL KivOpenPort(plat::spool_text name, plat::port_handle_t* handle) {
  std::lock_guard open(open_lock);
  const DWORD platform = plat::platform_id();
  char port_name[NAME_BYTES];
  if (platform == 0 || !ansi_name(name, platform, port_name, sizeof port_name)) {
    plat::set_last_error(plat::ERROR_INVALID_HANDLE);
    return FALSE;
  }
  monitor_trace(0, "KivOpenPort() called.");
  monitor_tracef(0, "Openning port \"%s\"", port_name);

  std::lock_guard list(list_lock);
  int found = find_printer(port_name);
  if (found < 0) {
    update_printer_list();
    found = find_printer(port_name);
  }
  if (found < 0) {
    monitor_trace(1, "Unable to find printer in master list.");
    plat::set_last_error(plat::ERROR_UNKNOWN_PORT);
    return FALSE;
  }
  const int index = alloc_port_handle();
  if (index < 0) {
    monitor_trace(1, "Unable to find free port handle.");
    plat::set_last_error(plat::ERROR_INVALID_HANDLE);
    return FALSE;
  }
  port_table[index].printer = master_list[found];
  *handle = index;
  plat::set_last_error(0);
  return TRUE;
}

BOOL KivStartDocPort(plat::port_handle_t handle, plat::spool_text printer_name, DWORD job_id, DWORD /*level*/,
                     BYTE* /*doc_info*/) {
  monitor_trace(0, "KivStartDocPort() called.");
  if (!valid_index(handle) || port_table[handle].port_state != PORT_OPEN) return invalid_handle();
  port_handle& port = port_table[handle];
  port.printer_handle = 0;
  if (plat::platform_id() == plat::VER_PLATFORM_WIN32_NT) {
    char name[NAME_BYTES] = "";
    ansi_name(printer_name, plat::VER_PLATFORM_WIN32_NT, name, sizeof name);
    monitor_trace(0, name);
    plat::spool_handle printer = 0;
    const BOOL opened = plat::open_printer(name, &printer, nullptr);
    monitor_tracef(0, "OpenPrinter() returned %d, error = %ld, handle = %d", opened,
                   static_cast<long>(plat::get_last_error()), static_cast<int>(printer));
    port.printer_handle = opened ? printer : 0;
  }
  port.job_id = job_id;
  port.job_written = false;
  port.job_lost = false;
  port.port_state = PORT_STARTED;
  plat::set_last_error(0);
  return TRUE;
}

BOOL KivWritePort(plat::port_handle_t handle, const BYTE* data, DWORD size, DWORD* written) {
  if (in_job(handle) && size > 0) port_table[handle].job_written = true;
  BOOL answer = FALSE;
  if (!begin_transfer({"KivWritePort", 1, "KivWritePort() returning, connect in progress."}, handle, written, answer)) {
    return answer;
  }
  port_handle& port = port_table[handle];
  monitor_tracef(1, "%ld bytes to write.", static_cast<long>(size));
  DWORD sent = 0;
  for (int sends = 0; sent < size && sends < SENDS_PER_CALL; ++sends) {
    const DWORD piece = std::min(SEND_PIECE, size - sent);
    const int result = plat::ws_send(port.socket, reinterpret_cast<const char*>(data + sent), static_cast<int>(piece), 0);
    if (result != plat::SOCKET_ERROR) {
      sent += static_cast<DWORD>(result);
      port.carried_bytes = true;
      continue;
    }
    const int error = plat::wsa_get_last_error();
    if (error == plat::WSAECONNRESET) return restart_job(port, error);
    if (error == plat::WSAEWOULDBLOCK) {
      monitor_trace(0, "Flow control encountered on write.");
      wait(FLOW_CONTROL_WAIT);
      continue;
    }
    monitor_tracef(1, "send() failed.  Error = %d, count = %d, bytes_sent = %ld, tep = %d.", error,
                   static_cast<int>(sent), static_cast<long>(size), port.socket);
    if (port.carried_bytes) return restart_job(port, error);
    // Nothing of the job went on this connection: the next write connects
    // again and the job goes on the new connection from where it is.
    close_connection(port, false);
    *written = 0;
    monitor_trace(1, "KivWritePort() returning.");
    plat::set_last_error(0);
    return TRUE;
  }
  if (sent > 0) {
    clear_port_status(port);
  } else if (size > 0) {
    report_not_reading(port);
  }
  *written = sent;
  monitor_tracef(0, "%d bytes written.", static_cast<int>(sent));
  monitor_trace(1, "KivWritePort() returning.");
  plat::set_last_error(0);
  return TRUE;
}

BOOL KivReadPort(plat::port_handle_t handle, BYTE* buffer, DWORD size, DWORD* read) {
  BOOL answer = FALSE;
  if (!begin_transfer({"KivReadPort", 0, "Connect in progress, KivReadPort() returning."}, handle, read, answer)) {
    return answer;
  }
  port_handle& port = port_table[handle];
  char* into = reinterpret_cast<char*>(buffer);
  int got = plat::ws_recv(port.socket, into, static_cast<int>(size), 0);
  if (got == plat::SOCKET_ERROR && plat::wsa_get_last_error() == plat::WSAEWOULDBLOCK) {
    wait(RECEIVE_RETRY_WAIT);
    got = plat::ws_recv(port.socket, into, static_cast<int>(size), 0);
  }
  if (got == plat::SOCKET_ERROR) {
    const int error = plat::wsa_get_last_error();
    *read = 0;
    if (error == plat::WSAEWOULDBLOCK) {
      monitor_trace(1, "Nothing read, KivReadPort() returning.");
      plat::set_last_error(0);
      return TRUE;
    }
    monitor_tracef(1, "recv() failed, error = %d.", error);
    monitor_trace(1, "KivReadPort() returning.");
    plat::set_last_error(static_cast<DWORD>(error));
    return FALSE;
  }
  monitor_tracef(0, "KivReadPort() read %d bytes.\n", got);
  monitor_tracef(0, "%.*s", std::min(got, 60), into);
  *read = static_cast<DWORD>(got);
  monitor_trace(1, "KivReadPort() returning.");
  plat::set_last_error(0);
  return TRUE;
}

BOOL KivEndDocPort(plat::port_handle_t handle) {
  monitor_trace(0, "KivEndDocPort() called.");
  if (!valid_index(handle)) return invalid_handle();
  port_handle& port = port_table[handle];
  const auto state = port.port_state.load();
  if (state != PORT_CONNECTED && state != PORT_STARTED) return invalid_handle();
  // Only this thread moves a connected handle on, so the wait needs no lock.
  // Without a connection, only a job that had no bytes is sent: a job lost
  // on the way has told its loss, and one that never found its unit (a
  // cancelled wait) is not sent.
  const bool connected = state == PORT_CONNECTED;
  const bool delivered = connected && finish_connection(port.socket) == finish_result::delivered;
  if (connected) close_connection(port, !delivered);
  if (connected && !delivered) {
    report_connection_lost(port, 0);
    control_job(port, "KivEndDocPort() setting JOB_CONTROL_RESTART.", plat::JOB_CONTROL_RESTART);
  } else if ((delivered || !port.job_written) && !port.job_lost &&
             plat::platform_id() == plat::VER_PLATFORM_WIN32_NT) {
    control_job(port, "KivEndDocPort() setting JOB_CONTROL_SENT_TO_PRINTER.", plat::JOB_CONTROL_SENT_TO_PRINTER);
  }
  if (port.printer_handle != 0) plat::close_printer(port.printer_handle);
  port.printer_handle = 0;
  port.port_state = PORT_OPEN;
  plat::set_last_error(0);
  monitor_trace(0, "KivEndDocPort() returning successfully.");
  return TRUE;
}

BOOL KivClosePort(plat::port_handle_t handle) {
  monitor_trace(1, "KivClosePort() called.");
  if (valid_index(handle) && port_table[handle].port_state == PORT_OPEN) {
    // Only the thread that closes the handle uses it now.
    clear_port_status(port_table[handle]);
    std::int32_t expected = PORT_OPEN;
    if (port_table[handle].port_state.compare_exchange_strong(expected, PORT_FREE)) {
      plat::set_last_error(0);
      monitor_trace(0, "KivClosePort() returning successfully.");
      return TRUE;
    }
  }
  return invalid_handle();
}
