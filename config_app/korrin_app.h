// The configuration program's application object: one mode per run, chosen
// by the command line ("-Uninstall", "-install", "-first", or the Setup
// dialog), then the program ends.
#pragma once

#include <string>

#include "platform/win_types.h"

enum class korrin_mode { uninstall, install, first_run, settings };

// The mode of a command line: the text after the program name, leading
// blanks skipped, compared whole and without regard to case.
korrin_mode mode_of(const std::string& command_line);

class CConfigApp {
 public:
  explicit CConfigApp(std::string command_line) : command_line_(std::move(command_line)) {}

  // Runs the mode (the dialogs need a QApplication) and returns FALSE: the
  // program then ends without a message loop.
  BOOL InitInstance();
  // The program's exit code: 1 when -install could not write the printer
  // list (the user has been told why), else 0.
  int ExitInstance() const { return exit_code_; }

 private:
  std::string command_line_;
  int exit_code_ = 0;
};
