// The configuration program's application: one mode per run, chosen by the
// command line ("-Uninstall", "-install", "-first", or the Setup dialog).
#pragma once

#include <string>

enum class korrin_mode { uninstall, install, first_run, settings };

// The mode of a command line: the text after the program name, leading
// blanks skipped, compared whole and without regard to case.
korrin_mode mode_of(const std::string& command_line);

// Runs the mode; the dialogs need a QApplication.
void run_mode(korrin_mode mode);
