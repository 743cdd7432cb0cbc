// Printers: their registrations, printer handles and job control.
#include <map>
#include <mutex>

#include "platform/handle_tables.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/spooler_internal.h"

namespace plat {
namespace {

using spooler::PRINTERS_KEY;

// The name goes into the key path as it stands, so a backslash in it would name a key further
// down.
std::string printer_key(const std::string& name) { return std::string(PRINTERS_KEY) + "\\" + name; }

// Takes names of 1 to 220 bytes, terminator not counted. A letter outside ASCII uses more than one
// of them in UTF-8. A backslash is refused because the name becomes one registry key.
bool valid_printer_name(const char* name) {
  if (name == nullptr) return false;
  const std::string text = name;
  return !text.empty() && text.size() <= 220 && text.find_first_of("\\,!") == std::string::npos;
}

// A key that can't be opened for reading counts as no printer, whatever the error was.
bool registered_printer(const std::string& name) {
  reg_key key = 0;
  if (reg_open_key(HKEY_LOCAL_MACHINE, printer_key(name).c_str(), KEY_READ, &key) != ERROR_SUCCESS) return false;
  reg_close_key(key);
  return true;
}

// The second half lets a monitor open the printer named by a handed-over job. No key exists for
// such a printer; it is known for as long as the job's record is.
bool printer_exists(const std::string& name) { return registered_printer(name) || spooler::printing_for(name); }

std::mutex handles_guard;  // guards the two below
std::map<spool_handle, std::string> open_printers;
// Counts up from 1, and closing gives no number back, so a handle closed earlier is refused
// instead of reaching a printer opened later.
spool_handle next_handle = 1;

}  // namespace

namespace internal {

std::size_t open_printer_handles() {
  std::lock_guard lock(handles_guard);
  return open_printers.size();
}

}  // namespace internal

namespace spooler {

// Returns a copy, so callers use the name after the lock is gone. They take an empty name as
// ERROR_INVALID_HANDLE.
std::string printer_of(spool_handle handle) {
  std::lock_guard lock(handles_guard);
  const auto found = open_printers.find(handle);
  return found != open_printers.end() ? found->second : std::string();
}

}  // namespace spooler

BOOL add_printer(const char* /*server*/, DWORD level, const printer_info_2* info) {
  if (level != 2 || info == nullptr) {
    set_last_error(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!valid_printer_name(info->printer_name)) {
    set_last_error(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  // Asks for the registration alone: a handed-over job under this name doesn't stop the printer
  // from being added.
  if (registered_printer(info->printer_name)) {
    set_last_error(ERROR_PRINTER_ALREADY_EXISTS);
    return FALSE;
  }
  const std::string port = info->port_name != nullptr ? info->port_name : "";
  // port_monitor loads the monitors in turn and passes over one that fails, so its port is
  // reported here as unknown.
  if (port.empty() || port_monitor(port.c_str()).empty()) {
    set_last_error(ERROR_UNKNOWN_PORT);
    return FALSE;
  }
  // Stores the port's name but not its monitor, which print_job looks up again for each job.
  return spooler::write_texts(printer_key(info->printer_name), {{"Port", port}});
}

BOOL enum_printers(DWORD /*flags*/, const char* /*server*/, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                   DWORD* returned) {
  if (level != 2) {
    set_last_error(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto names = spooler::subkeys(PRINTERS_KEY);
  if (!names) return FALSE;
  std::vector<std::vector<std::string>> rows;
  for (const std::string& name : *names) {
    rows.push_back({name, spooler::read_text(printer_key(name), "Port")});
  }
  return spooler::pack_answer<printer_info_2>(
      rows, buffer, size, needed, returned,
      [](const std::vector<char*>& t) { return printer_info_2{t[0], t[1]}; });
}

// Keeps the name, not a link to the registration, so the handle outlives a delete_printer and
// still has to be closed.
BOOL open_printer(const char* name, spool_handle* handle, const void* /*defaults*/) {
  if (name == nullptr || !printer_exists(name)) {
    set_last_error(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  std::lock_guard lock(handles_guard);
  *handle = next_handle++;
  open_printers.emplace(*handle, name);
  return TRUE;
}

BOOL close_printer(spool_handle handle) {
  std::lock_guard lock(handles_guard);
  if (open_printers.erase(handle) == 0) {
    set_last_error(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL delete_printer(spool_handle handle) {
  const std::string name = spooler::printer_of(handle);
  if (name.empty()) {
    set_last_error(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return spooler::answer(reg_delete_tree(HKEY_LOCAL_MACHINE, printer_key(name).c_str()));
}

// Checks the handle, the command and then the job, and the first that fails sets the error. The
// handle's name must be that of the job's printer, so a handle to one printer can't mark another's
// job.
BOOL set_job(spool_handle printer, DWORD job_id, DWORD /*level*/, BYTE* /*data*/, DWORD command) {
  const std::string name = spooler::printer_of(printer);
  if (name.empty()) {
    set_last_error(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (command != JOB_CONTROL_RESTART && command != JOB_CONTROL_SENT_TO_PRINTER) {
    set_last_error(ERROR_INVALID_PRINTER_COMMAND);
    return FALSE;
  }
  if (!spooler::record_job_command(name, job_id, command)) {
    set_last_error(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

}  // namespace plat
