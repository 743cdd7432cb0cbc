// How a dialog program's main starts it: its command line, a QApplication
// when there is a display (the console otherwise), and its exit code.
#pragma once

#include <QIcon>
#include <functional>
#include <string>

namespace dlg {

// The command line as the application object takes it: the arguments after
// the program's name, joined by one blank.
std::string command_line_of(int argc, char** argv);

// Runs `run` and returns its exit code. With a display named in the
// environment, it runs in a QApplication with the program's `icon` on its
// windows and Qt message boxes. Without one, it runs on the console, unless
// it `needs_display`: then "<title>: no display ..." goes to stderr and the
// exit code is 1.
int run_program(int& argc, char** argv, bool needs_display, QIcon (*icon)(), const std::function<int()>& run);

// The same for an application object: its InitInstance, then the exit code
// from its ExitInstance.
template <class App>
int run_program(int& argc, char** argv, bool needs_display, QIcon (*icon)(), App& app) {
  return run_program(argc, argv, needs_display, icon, [&app] {
    app.InitInstance();
    return app.ExitInstance();
  });
}

}  // namespace dlg
