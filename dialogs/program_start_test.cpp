/*
 * Checks the joined command line and the start without a display, where a small application object
 * counts its runs and returns an exit code of its own.
 */
#include "dialogs/program_start.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/testing/env_guard.h"

namespace dlg {
namespace {

TEST(ProgramStart, TheCommandLineIsTheArgumentsJoinedByOneBlank) {
  struct row {
    std::vector<std::string> argv;
    const char* command_line;
  };
  // The program's name is left out. The empty argument keeps its place, hence the two blanks
  // before "a b".
  const row rows[] = {
      {{"Korrin"}, ""},
      {{"Korrin", "-install"}, "-install"},
      {{"discover", "-Configure", "", "a b"}, "-Configure  a b"},
  };
  for (const row& r : rows) {
    std::vector<char*> argv;
    // The pointers lead into the strings of the row, which outlive the call; command_line_of only
    // reads them.
    for (const std::string& arg : r.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    EXPECT_EQ(command_line_of(static_cast<int>(argv.size()), argv.data()), r.command_line);
  }
}

// An application object as a program has one.
struct counting_app {
  void InitInstance() { ++runs; }
  int ExitInstance() const { return 7; }
  int runs = 0;
};

QIcon no_icon() { return QIcon(); }

TEST(ProgramStart, WithoutADisplayOnlyAProgramThatNeedsNoneRuns) {
  // Unset and empty name no display alike.
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    plat::testing::env_guard env;
    // One variable with a value would count as a display, so all three are changed.
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.set(variable, value);
    char name[] = "program";
    char* argv[] = {name, nullptr};
    int argc = 1;

    counting_app console;
    // The 7 comes from ExitInstance, so the object's code is passed on unchanged.
    EXPECT_EQ(run_program(argc, argv, false, no_icon, console), 7);
    EXPECT_EQ(console.runs, 1);

    counting_app windowed;
    // The 1 is run_program's own: the program is refused before InitInstance, as the count of 0
    // shows.
    EXPECT_EQ(run_program(argc, argv, true, no_icon, windowed), 1);
    EXPECT_EQ(windowed.runs, 0);
  }
}

}  // namespace
}  // namespace dlg
