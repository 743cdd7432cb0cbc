/*
 * Keeps the process-wide dialog title and help handler behind one mutex and shows message boxes
 * under that title. Readers take a copy while holding the lock and use it after releasing it. With
 * nothing set, the title falls back to the executable's name and help to a fixed message.
 */
#include "dialogs/application.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

namespace dlg {
namespace {

std::mutex state_guard;  // guards the two below
std::string title_override;
help_handler help;

std::string program_file_title() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.stem().string();
}

}  // namespace

std::string application_title() {
  {
    std::lock_guard lock(state_guard);
    if (!title_override.empty()) return title_override;
  }
  static const std::string file_title = program_file_title();
  return file_title;
}

void set_application_title(const std::string& title) {
  std::lock_guard lock(state_guard);
  title_override = title;
}

int AfxMessageBox(const std::string& text, unsigned style) {
  return plat::message_box(text, application_title(), style);
}

void set_help_handler(help_handler handler) {
  std::lock_guard lock(state_guard);
  help = std::move(handler);
}

void show_help(int help_context) {
  help_handler handler;
  {
    // Copied here and called after the lock is gone: std::mutex is not recursive, and a handler
    // that called set_help_handler or opened a titled box would otherwise block itself.
    std::lock_guard lock(state_guard);
    handler = help;
  }
  if (handler) {
    handler(help_context);
  } else {
    AfxMessageBox(no_help_text, plat::MB_OK | plat::MB_ICONINFORMATION);
  }
}

}  // namespace dlg
