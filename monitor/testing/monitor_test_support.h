// Fixtures for the monitor's tests: a throw-away machine with a printer list
// file, the monitor's trace lines captured, and a TCP unit on loopback whose
// behaviour the test chooses.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/entry_points.h"
#include "monitor/monitor_state.h"
#include "platform/testing/temp_machine.h"

// A printer port of a unit on 127.0.0.1, on a port the system chose. It
// serves one connection, or, stalling its first one, two.
class loopback_unit {
 public:
  enum class mode {
    take_all,                 // reads everything and closes when the sender has
    never_read,               // takes nothing beyond a small receive buffer
    reset_after_first_bytes,  // resets after its first read
    reset_at_end,             // reads everything, then resets when the sender has
    keep_open,                // reads everything and never closes
    stall_first_connection,   // small receive buffers; reads 64 KiB of its first
                              // connection (less if it ends) and nothing more of
                              // it, then serves a second one as take_all does
  };

  explicit loopback_unit(mode how = mode::take_all);
  ~loopback_unit();
  loopback_unit(const loopback_unit&) = delete;
  loopback_unit& operator=(const loopback_unit&) = delete;

  int port() const { return port_; }
  // Waits (at most 10 s) until the sender has closed the connection served
  // last and returns its bytes.
  std::string received();
  // The bytes read so far of each connection, in the order they came.
  std::vector<std::string> connections();
  // Sends bytes to the connected job (for the monitor's read side).
  void reply(const std::string& bytes);

 private:
  void serve();

  mode mode_;
  int listener_ = -1;
  int port_ = 0;
  // Reads the first connection `c` until STALL_AFTER bytes or its end.
  void read_then_stall(int c);

  std::mutex guard_;  // guards connection_, stalled_, connections_ and closed_
  int connection_ = -1;
  int stalled_ = -1;  // a first connection no longer read
  std::vector<std::string> connections_;
  bool closed_ = false;
  std::thread thread_;
};

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the list file ("1.0" and the lines) and points the settings at it.
  void write_list(const std::vector<std::string>& lines);
  void set_machine(const char* name, const char* value);
  // InitializeMonitorEx into table_.
  BOOL initialize();

  // Trace lines so far, and whether one equals `text`.
  void clear_traces();
  std::vector<std::string> traces();
  bool traced(const std::string& text);
  int count_traced(const std::string& text);

  // A selected printer line for a unit port, on 127.0.0.1 unless another
  // address is given.
  static std::string printer_line(const std::string& name, int port, const char* flags = "S##",
                                  const char* address = "127.0.0.1");

  plat::testing::temp_machine machine_;
  plat::monitor_functions table_{};

 private:
  std::mutex trace_guard_;  // guards trace_lines_
  std::vector<std::string> trace_lines_;
};

// The text form the spooler passes on the current platform.
class spooler_text {
 public:
  explicit spooler_text(const std::string& ansi);
  plat::spool_text get() const;

 private:
  std::string ansi_;
  std::u16string wide_;
  bool nt_;
};
