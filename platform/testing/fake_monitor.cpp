// A port monitor for the spooler's tests. The spooler loads it from the
// machine's system folder like any monitor library; it offers ports, keeps
// what each job writes, and misbehaves when told to. Everything is read from
// the environment at each call:
//
//   FAKE_MONITOR_PORTS       the ports offered, comma-separated
//                            (default "FAKE-1,FAKE-2")
//   FAKE_MONITOR_OUT         a folder for the record: events.log, one line per
//                            call with its texts as ANSI, and the bytes of
//                            each pass of each job in job<id>-pass<n>.bin
//   FAKE_MONITOR_TAKE        a write takes at most this many bytes
//   FAKE_MONITOR_ZERO        the first this-many writes after a port is
//                            opened take nothing and still succeed
//   FAKE_MONITOR_FAIL_AFTER  once per opened port, the first write after this
//                            many bytes of a pass fails ...
//   FAKE_MONITOR_FAIL_KIND   ... after asking the spooler to restart the job
//                            ("restart", the default) or not ("refuse")
//   FAKE_MONITOR_NO_SENT     "1": the end of a document does not tell the
//                            spooler the job went to the printer
//   FAKE_MONITOR_END_RESTART the first this-many documents after a port is
//                            opened end with a restart asked for instead, as
//                            when the unit lost the job after the last write
//   FAKE_MONITOR_STATUS      "KIND:TEXT": a write that takes nothing or fails
//                            sets the port's status to it (recorded before
//                            and after); one that takes bytes clears it
//   FAKE_MONITOR_INIT_FAIL   "1": initialisation fails (ERROR_ACCESS_DENIED)
//
// Texts to and from the spooler are UTF-16 on Windows NT and ANSI on
// Windows 95, as the machine's platform id says; the monitor converts them on
// its own, so that a text in the wrong form shows in the record.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/export.h"
#include "platform/last_error.h"
#include "platform/spooler.h"
#include "platform/version.h"

extern "C" PLAT_API BOOL InitializeMonitorEx(plat::spool_text registry_root, plat::monitor_functions* table);

namespace {

constexpr const char* MONITOR_NAME = "Fake Monitor";
constexpr const char* PORT_DESCRIPTION = "Fake port";
constexpr int PORT_COUNT = 16;

std::string env_text(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

long env_number(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtol(value, nullptr, 10) : fallback;
}

std::vector<std::string> port_names() {
  std::vector<std::string> names;
  const std::string list = env_text("FAKE_MONITOR_PORTS", "FAKE-1,FAKE-2");
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    if (comma > start) names.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return names;
}

bool on_nt() { return plat::platform_id() == plat::VER_PLATFORM_WIN32_NT; }

// A text from the spooler, as ANSI.
std::string from_spooler(plat::spool_text text) {
  if (text == nullptr) return "(null)";
  if (!on_nt()) return static_cast<const char*>(text);
  const auto* wide = static_cast<const char16_t*>(text);
  const int bytes = plat::wide_to_ansi(wide, -1, nullptr, 0);
  if (bytes <= 0) return "(no ANSI form)";
  std::string ansi(static_cast<std::size_t>(bytes), '\0');
  plat::wide_to_ansi(wide, -1, ansi.data(), bytes);
  ansi.resize(static_cast<std::size_t>(bytes) - 1);
  return ansi;
}

// A text for the spooler: its bytes in the platform's form, terminator included.
std::string to_spooler(const std::string& ansi) {
  if (!on_nt()) return std::string(ansi.c_str(), ansi.size() + 1);
  const int units = plat::ansi_to_wide(ansi.c_str(), -1, nullptr, 0);
  std::u16string wide(static_cast<std::size_t>(std::max(units, 1)), u'\0');
  if (units > 0) plat::ansi_to_wide(ansi.c_str(), -1, wide.data(), units);
  return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t));
}

std::mutex record_guard;

void record(const std::string& line) {
  const std::string folder = env_text("FAKE_MONITOR_OUT", "");
  if (folder.empty()) return;
  std::lock_guard lock(record_guard);
  if (std::FILE* log = std::fopen((folder + "/events.log").c_str(), "a")) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
  }
}

struct port {
  bool open = false;
  std::string name;
  plat::spool_handle printer = 0;
  DWORD job_id = 0;
  int pass = 0;  // documents started since the port was opened
  bool in_document = false;
  std::uint64_t pass_bytes = 0;
  long zero_writes_left = 0;
  long end_restarts_left = 0;
  bool failed = false;
  std::FILE* data = nullptr;
};

std::mutex ports_guard;  // guards `ports`
port ports[PORT_COUNT];

// The port behind a handle, or null; called with `ports_guard` held.
port* find_port(plat::port_handle_t handle) {
  if (handle < 1 || handle > PORT_COUNT || !ports[handle - 1].open) return nullptr;
  return &ports[handle - 1];
}

BOOL refuse(DWORD error) {
  plat::set_last_error(error);
  return FALSE;
}

BOOL enum_ports(plat::spool_text /*server*/, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                DWORD* returned) {
  if (level != 1 && level != 2) return refuse(plat::ERROR_INVALID_PARAMETER);
  std::vector<std::vector<std::string>> texts;
  for (const std::string& name : port_names()) {
    if (level == 1) {
      texts.push_back({to_spooler(name)});
    } else {
      texts.push_back({to_spooler(name), to_spooler(MONITOR_NAME), to_spooler(PORT_DESCRIPTION)});
    }
  }
  const std::size_t struct_size = level == 1 ? sizeof(plat::port_info_1) : sizeof(plat::port_info_2);
  std::size_t total = texts.size() * struct_size;
  for (const auto& row : texts) {
    for (const std::string& text : row) total += text.size();
  }
  *needed = static_cast<DWORD>(total);
  *returned = 0;
  if (buffer == nullptr || total > size) return refuse(plat::ERROR_INSUFFICIENT_BUFFER);

  BYTE* end = buffer + size;
  if (on_nt() && reinterpret_cast<std::uintptr_t>(end) % 2 != 0) --end;  // UTF-16 texts start on even bytes
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::vector<void*> placed;
    for (const std::string& text : texts[i]) {
      end -= text.size();
      std::memcpy(end, text.data(), text.size());
      placed.push_back(end);
    }
    if (level == 1) {
      const plat::port_info_1 info{placed[0]};
      std::memcpy(buffer + i * struct_size, &info, sizeof info);
    } else {
      const plat::port_info_2 info{placed[0], placed[1], placed[2], 0, 0};
      std::memcpy(buffer + i * struct_size, &info, sizeof info);
    }
  }
  *returned = static_cast<DWORD>(texts.size());
  return TRUE;
}

BOOL open_port(plat::spool_text name, plat::port_handle_t* handle) {
  const std::string wanted = from_spooler(name);
  const std::vector<std::string> offered = port_names();
  if (std::find(offered.begin(), offered.end(), wanted) == offered.end()) {
    record("open_port " + wanted + " refused");
    return refuse(plat::ERROR_UNKNOWN_PORT);
  }
  std::lock_guard lock(ports_guard);
  for (int i = 0; i < PORT_COUNT; ++i) {
    if (ports[i].open) continue;
    ports[i] = port{};
    ports[i].open = true;
    ports[i].name = wanted;
    ports[i].zero_writes_left = env_number("FAKE_MONITOR_ZERO", 0);
    ports[i].end_restarts_left = env_number("FAKE_MONITOR_END_RESTART", 0);
    *handle = i + 1;
    record("open_port " + wanted);
    return TRUE;
  }
  return refuse(plat::ERROR_NOT_ENOUGH_MEMORY);
}

BOOL start_doc_port(plat::port_handle_t handle, plat::spool_text printer_name, DWORD job_id, DWORD /*level*/,
                    BYTE* /*doc_info*/) {
  std::lock_guard lock(ports_guard);
  port* p = find_port(handle);
  if (p == nullptr || p->in_document) return refuse(plat::ERROR_INVALID_HANDLE);
  const std::string printer = from_spooler(printer_name);
  // As a real monitor: a printer handle of its own, for job control.
  p->printer = 0;
  if (!plat::open_printer(printer.c_str(), &p->printer, nullptr)) p->printer = 0;
  p->job_id = job_id;
  p->in_document = true;
  p->pass_bytes = 0;
  ++p->pass;
  const std::string folder = env_text("FAKE_MONITOR_OUT", "");
  if (!folder.empty()) {
    const std::string file =
        folder + "/job" + std::to_string(job_id) + "-pass" + std::to_string(p->pass) + ".bin";
    p->data = std::fopen(file.c_str(), "wb");
  }
  record("start_doc " + printer + " job " + std::to_string(job_id) +
         (p->printer != 0 ? "" : " (printer not opened)"));
  return TRUE;
}

// The status of FAKE_MONITOR_STATUS, told of the port `p` when there is one
// and the write took nothing (`taken` 0) or failed, cleared when it took
// bytes. The spooler hears it within the write.
void tell_status(const port& p, std::uint64_t taken) {
  const std::string status = env_text("FAKE_MONITOR_STATUS", "");
  const std::size_t colon = status.find(':');
  if (colon == std::string::npos) return;
  if (taken > 0) {
    plat::set_port_status(p.name.c_str(), plat::PORT_STATUS_NONE, nullptr);
    return;
  }
  record("status " + status);
  plat::set_port_status(p.name.c_str(), static_cast<DWORD>(std::stoul(status.substr(0, colon))),
                        status.substr(colon + 1).c_str());
  record("status told");
}

BOOL write_port(plat::port_handle_t handle, const BYTE* data, DWORD size, DWORD* written) {
  *written = 0;
  std::lock_guard lock(ports_guard);
  port* p = find_port(handle);
  if (p == nullptr || !p->in_document) return refuse(plat::ERROR_INVALID_HANDLE);
  if (p->zero_writes_left > 0) {
    --p->zero_writes_left;
    tell_status(*p, 0);
    return TRUE;
  }
  std::uint64_t take = size;
  if (const long most = env_number("FAKE_MONITOR_TAKE", 0); most > 0) {
    take = std::min<std::uint64_t>(take, static_cast<std::uint64_t>(most));
  }
  if (const long fail_after = env_number("FAKE_MONITOR_FAIL_AFTER", -1); fail_after >= 0 && !p->failed) {
    const auto limit = static_cast<std::uint64_t>(fail_after);
    if (p->pass_bytes >= limit) {
      p->failed = true;
      const bool restart = env_text("FAKE_MONITOR_FAIL_KIND", "restart") != "refuse";
      if (restart && p->printer != 0) {
        plat::set_job(p->printer, p->job_id, 0, nullptr, plat::JOB_CONTROL_RESTART);
      }
      tell_status(*p, 0);
      record("write failed after " + std::to_string(p->pass_bytes) + (restart ? ", restart asked" : ""));
      return refuse(plat::ERROR_CANTWRITE);
    }
    take = std::min(take, limit - p->pass_bytes);
  }
  if (take > 0) tell_status(*p, take);
  if (p->data != nullptr) std::fwrite(data, 1, static_cast<std::size_t>(take), p->data);
  p->pass_bytes += take;
  *written = static_cast<DWORD>(take);
  return TRUE;
}

BOOL read_port(plat::port_handle_t /*handle*/, BYTE* /*buffer*/, DWORD /*size*/, DWORD* read) {
  *read = 0;
  return refuse(plat::ERROR_INVALID_PARAMETER);
}

BOOL end_doc_port(plat::port_handle_t handle) {
  std::lock_guard lock(ports_guard);
  port* p = find_port(handle);
  if (p == nullptr || !p->in_document) return refuse(plat::ERROR_INVALID_HANDLE);
  if (p->data != nullptr) std::fclose(p->data);
  p->data = nullptr;
  p->in_document = false;
  const bool restart = p->end_restarts_left > 0;
  if (restart) --p->end_restarts_left;
  if (p->printer != 0) {
    if (restart) {
      plat::set_job(p->printer, p->job_id, 0, nullptr, plat::JOB_CONTROL_RESTART);
    } else if (env_text("FAKE_MONITOR_NO_SENT", "") != "1") {
      plat::set_job(p->printer, p->job_id, 0, nullptr, plat::JOB_CONTROL_SENT_TO_PRINTER);
    }
    plat::close_printer(p->printer);
    p->printer = 0;
  }
  record("end_doc job " + std::to_string(p->job_id) + " " + std::to_string(p->pass_bytes) + " bytes" +
         (restart ? ", restart asked" : ""));
  return TRUE;
}

BOOL close_port(plat::port_handle_t handle) {
  std::lock_guard lock(ports_guard);
  port* p = find_port(handle);
  if (p == nullptr) return refuse(plat::ERROR_INVALID_HANDLE);
  if (p->data != nullptr) std::fclose(p->data);
  record("close_port " + p->name);
  *p = port{};
  return TRUE;
}

}  // namespace

BOOL InitializeMonitorEx(plat::spool_text registry_root, plat::monitor_functions* table) {
  if (env_text("FAKE_MONITOR_INIT_FAIL", "") == "1") {
    record("init refused");
    return refuse(plat::ERROR_ACCESS_DENIED);
  }
  record("init " + from_spooler(registry_root));
  *table = plat::monitor_functions{};
  table->enum_ports = enum_ports;
  table->open_port = open_port;
  table->start_doc_port = start_doc_port;
  table->write_port = write_port;
  table->read_port = read_port;
  table->end_doc_port = end_doc_port;
  table->close_port = close_port;
  return TRUE;
}
