// The unit access program's application object: "-install" writes the unit
// data file, "-Configure" opens the Setup dialog, anything else is the
// normal run: the port test, the search, the pages, the browser, then the
// gateway on this thread until the browser exits.
//
// Main thread only; runs before any other thread of the program exists.
#pragma once

#include <string>

#include "platform/win_types.h"

enum class discover_mode { install, configure, normal };

// The mode of a command line: the whole text after the program name,
// compared as one string without regard to case.
discover_mode discover_mode_of(const std::string& command_line);

// The start-up test of the gateway port (the normal run tests the gateway's
// port, 34 unless set): starts the sockets stack, then binds a TCP socket
// to `port` on any local address, and after 2 s to
// `second_port` when that failed. 0 when one bind worked (the stack stays
// started); -1 after message 109 or 108.
int check_gateway_port(int port = 34, int second_port = 80);

class CDiscoverApp {
 public:
  explicit CDiscoverApp(std::string command_line) : command_line_(std::move(command_line)) {}

  // Runs the mode (the dialogs need a QApplication); FALSE when it ended,
  // with the program's exit code in ExitInstance().
  BOOL InitInstance();
  // -1 for "-install", a failed start-up and a gateway port that cannot be
  // bound; 1 when the gateway's listener failed otherwise; 0 after
  // "-Configure". A normal run that reaches the browser ends from the
  // browser's wait thread with 1.
  int ExitInstance() const { return exit_code_; }

 private:
  int normal_run();

  std::string command_line_;
  int exit_code_ = 0;
};
