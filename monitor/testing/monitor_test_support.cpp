/*
 * Gives the monitor's tests a TCP unit on loopback and a fixture that captures trace lines. The
 * unit listens before its thread starts, so a test may connect as soon as the constructor returns.
 * serve() records connections and bytes under guard_, and the test's thread reads them or sends
 * through the same lock. The fixture's trace sink runs from SetUp to TearDown and fills
 * trace_lines_ under a lock of its own.
 */
#include "monitor/testing/monitor_test_support.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>

#include "platform/codepage.h"
#include "platform/machine_settings.h"
#include "platform/registry.h"
#include "platform/testing/machine_setting.h"
#include "platform/trace.h"
#include "platform/version.h"

namespace {

// Compared after each read of up to 4096 bytes, so the total can pass it: 65535 bytes plus a full
// read stops at 69631.
constexpr std::size_t STALL_AFTER = 64 * 1024;

}  // namespace

loopback_unit::loopback_unit(mode how) : mode_(how) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Set on the listener before listen, because accepted connections take their buffer size from
  // it. A small buffer fills soon, and the sender then finds its writes held up.
  if (how == mode::never_read || how == mode::stall_first_connection) {
    const int small = 4096;
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 4);
  // The address was bound with port 0, which lets the system choose; getsockname tells which port
  // it took.
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

// The shutdowns wake a thread blocked in accept4 or recv, since join waits for serve() to return.
// The descriptors are closed here only after the join, so their numbers cannot be reused while the
// thread still works with them.
loopback_unit::~loopback_unit() {
  ::shutdown(listener_, SHUT_RDWR);
  {
    std::lock_guard lock(guard_);
    if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
  }
  thread_.join();
  ::close(listener_);
  // Still open after never_read and keep_open, where serve() returns without closing it.
  if (connection_ >= 0) ::close(connection_);
  if (stalled_ >= 0) ::close(stalled_);
}

void loopback_unit::read_then_stall(int c) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(c, buffer, sizeof buffer, 0);
    std::lock_guard lock(guard_);
    if (got > 0) connections_.back().append(buffer, static_cast<std::size_t>(got));
    if (got <= 0 || connections_.back().size() >= STALL_AFTER) {
      // Keeping the descriptor in stalled_ leaves the connection open but unread. With connection_
      // at -1, reply() waits for the next connection instead of writing to this one.
      stalled_ = c;
      connection_ = -1;
      return;
    }
  }
}

void loopback_unit::serve() {
  int c = -1;
  for (bool first = true;; first = false) {
    c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    {
      std::lock_guard lock(guard_);
      connection_ = c;
      // Added even before a byte arrives, so back() is valid in the read loops and an empty
      // connection still counts.
      connections_.emplace_back();
    }
    // Only the first connection in the stalling mode goes round again; otherwise c is the one
    // served below.
    if (mode_ != mode::stall_first_connection || !first) break;
    read_then_stall(c);
  }
  // closed_ stays false here, so received() waits out its full time in this mode.
  if (mode_ == mode::never_read) return;
  char buffer[65536];
  bool reset = false;
  for (;;) {
    const ssize_t got = ::recv(c, buffer, sizeof buffer, 0);
    reset = mode_ == mode::reset_after_first_bytes || (got == 0 && mode_ == mode::reset_at_end);
    if (got <= 0 && !reset) break;
    std::lock_guard lock(guard_);
    // When a reset is due, got may be 0 or -1; without the clamp, -1 would turn into a huge
    // length.
    connections_.back().append(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (reset) break;
  }
  std::lock_guard lock(guard_);
  // Says that reading is over, not that the socket is closed: keep_open sets it too, which lets
  // received() return.
  closed_ = true;
  if (mode_ == mode::keep_open) return;
  if (reset) {
    // Linger switched on with zero seconds makes close send a reset instead of an orderly end.
    const linger hard{1, 0};
    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  ::close(c);
  connection_ = -1;
}

std::string loopback_unit::received() {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    {
      std::lock_guard lock(guard_);
      // After the time limit it returns whatever has arrived, perhaps only part of the job, so a
      // test fails on the content rather than hanging.
      if (closed_ || std::chrono::steady_clock::now() > give_up) {
        return connections_.empty() ? std::string() : connections_.back();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<std::string> loopback_unit::connections() {
  std::lock_guard lock(guard_);
  return connections_;
}

void loopback_unit::reply(const std::string& bytes) {
  // 1000 tries 5 ms apart wait about 5 s for a connection; after that it returns with nothing
  // sent.
  for (int i = 0; i < 1000; ++i) {
    {
      std::lock_guard lock(guard_);
      if (connection_ >= 0) {
        ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void MonitorTest::SetUp() {
  // Installed before DllMain so that traces from the attach are captured as well.
  plat::set_trace_sink([this](const char* /*source*/, int /*level*/, const char* text) {
    std::lock_guard lock(trace_guard_);
    trace_lines_.emplace_back(text != nullptr ? text : "");
  });
  DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
}

void MonitorTest::TearDown() {
  for (port_handle& handle : port_table) {
    if (handle.port_state == PORT_CONNECTED) plat::ws_closesocket(handle.socket);
  }
  // The sink holds this fixture's address, so it must be gone before the fixture is destroyed.
  plat::set_trace_sink(nullptr);
}

void MonitorTest::write_list(const std::vector<std::string>& lines) {
  std::ofstream file(machine_.scratch() + "/qlxconf.ini", std::ios::binary);
  file << "1.0\r\n";
  for (const std::string& line : lines) file << line << "\r\n";
  file.close();
  plat::reg_key key = 0;
  plat::reg_create_key(plat::HKEY_LOCAL_MACHINE, "SOFTWARE\\DEZ_ID\\IP-QLX\\2.60", plat::KEY_ALL_ACCESS, &key, nullptr);
  const std::string folder = machine_.scratch();
  // The size counts the ending NUL, as a REG_SZ value should.
  plat::reg_set_value(key, "Configuration File Directory", plat::REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                      static_cast<DWORD>(folder.size() + 1));
  plat::reg_close_key(key);
}

void MonitorTest::set_machine(const char* name, const char* value) { plat::testing::set_machine_setting(name, value); }

BOOL MonitorTest::initialize() { return InitializeMonitorEx(nullptr, &table_); }

std::vector<std::string> MonitorTest::traces() {
  std::lock_guard lock(trace_guard_);
  return trace_lines_;
}

void MonitorTest::clear_traces() {
  std::lock_guard lock(trace_guard_);
  trace_lines_.clear();
}

bool MonitorTest::traced(const std::string& text) { return count_traced(text) > 0; }

int MonitorTest::count_traced(const std::string& text) {
  int count = 0;
  // Counts whole-line matches only, over a copy, so the lock is not held while comparing.
  for (const std::string& line : traces()) count += line == text ? 1 : 0;
  return count;
}

std::string MonitorTest::printer_line(const std::string& name, int port, const char* flags, const char* address) {
  return name + " $" + address + " $" + std::to_string(port) + " $Parallel Port 1 $" + flags + " ";
}

spooler_text::spooler_text(const std::string& ansi)
    : ansi_(ansi), nt_(plat::platform_id() == plat::VER_PLATFORM_WIN32_NT) {
  if (!nt_) return;
  // The first call has no buffer and yields the length, ending NUL included because of the -1; the
  // second fills the string.
  wide_.assign(static_cast<std::size_t>(plat::ansi_to_wide(ansi_.c_str(), -1, nullptr, 0)), u'\0');
  plat::ansi_to_wide(ansi_.c_str(), -1, wide_.data(), static_cast<int>(wide_.size()));
}

plat::spool_text spooler_text::get() const {
  // Points into this object's own string, so the object must outlive the use of the result.
  return nt_ ? static_cast<plat::spool_text>(wide_.c_str()) : static_cast<plat::spool_text>(ansi_.c_str());
}
