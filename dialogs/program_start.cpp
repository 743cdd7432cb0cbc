/*
 * Chooses how a program runs: inside a QApplication when the environment names a display,
 * otherwise directly on the console or not at all.
 */
#include "dialogs/program_start.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "dialogs/application.h"
#include "dialogs/qt_message_boxes.h"

namespace dlg {

namespace {

bool display_named() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

std::string command_line_of(int argc, char** argv) {
  std::string command_line;
  // Nothing is quoted, so "a b" reads like two arguments, and an empty argument still adds its
  // blank.
  for (int i = 1; i < argc; ++i) command_line += (i > 1 ? " " : "") + std::string(argv[i]);
  return command_line;
}

int run_program(int& argc, char** argv, bool needs_display, QIcon (*icon)(), const std::function<int()>& run) {
  if (!display_named()) {
    if (!needs_display) return run();
    std::fprintf(stderr, "%s: no display to show the Setup dialog on (set DISPLAY)\n", application_title().c_str());
    return 1;
  }
  // Has to come first, since installing the Qt boxes looks for a QApplication, and it lives until
  // `run` has returned.
  QApplication application(argc, argv);
  QApplication::setWindowIcon(icon());
  install_message_boxes();
  return run();
}

}  // namespace dlg
