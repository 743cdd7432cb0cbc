// Pieces shared by the spooler's files: where it keeps its registrations, and
// the packing of enumeration answers. Not part of the library's face.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/spooler.h"

namespace plat::spooler {

inline constexpr const char* MONITORS_KEY = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
inline constexpr const char* PRINTERS_KEY = "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";

// Names of the subkeys of `key` (none when it does not exist); nullopt when
// the registry fails, with its code as the thread's last error.
std::optional<std::vector<std::string>> subkeys(const std::string& key);

// A text value; empty when missing.
std::string read_text(const std::string& key, const char* value);

// Writes text values into `key`, made when missing: TRUE, or FALSE with the
// registry's code as the last error.
BOOL write_texts(const std::string& key, const std::vector<std::pair<const char*, std::string>>& values);

// A registry result as the spooler answers it: TRUE for success, or FALSE
// with the code as the last error.
BOOL answer(LONG result);

// Fills an enumeration answer: `count` structures of `struct_size` bytes from
// the start of the buffer, each made by `fill` from texts placed from the end
// downwards. FALSE with ERROR_INSUFFICIENT_BUFFER when it does not fit.
template <typename Info>
BOOL pack_answer(const std::vector<std::vector<std::string>>& rows, BYTE* buffer, DWORD size, DWORD* needed,
                 DWORD* returned, Info (*fill)(const std::vector<char*>& texts));

// Records a job control command in the status of a job of `printer`; false
// when the printer has no such job.
bool record_job_command(const std::string& printer, DWORD job_id, DWORD command);

// Whether a job handed over by another spooler runs for `printer`, a printer
// this machine then knows for as long as the job runs.
bool printing_for(const std::string& printer);

// The name of the printer behind an open printer handle; empty when the
// handle is not open.
std::string printer_of(spool_handle handle);

// While it lives, hears at once every status set for port `port` on the
// thread that made it: a job's way to report what its monitor tells from
// within a call. Made and dropped on that thread.
class port_status_listener {
 public:
  port_status_listener(std::string port, std::function<void(const port_status&)> heard);
  ~port_status_listener();
  port_status_listener(const port_status_listener&) = delete;
  port_status_listener& operator=(const port_status_listener&) = delete;

  // Whether a status set for `port` on this thread is for this listener.
  bool hears(const std::string& port) const;
  void hear(const port_status& status) const { heard_(status); }

 private:
  std::string port_;
  std::thread::id thread_;
  std::function<void(const port_status&)> heard_;
};

// A text in the form a monitor expects on this machine: UTF-16 on Windows NT,
// ANSI on Windows 95.
class platform_text {
 public:
  explicit platform_text(const std::string& ansi);
  spool_text get() const;

 private:
  bool wide_;
  std::string ansi_;
  std::u16string wide_text_;
};

}  // namespace plat::spooler

#include "platform/spooler_pack.inl"
