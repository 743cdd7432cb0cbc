/*
 * Tests how registered open commands are cut into tokens and arguments, and how a browser is
 * started on them, with a small shell script in the browser's place. The first tests call the
 * cutting functions directly on tables of commands. The BrowserTest fixture gives the others a
 * temporary machine, recorded message boxes and two page files. They check the arguments the
 * script wrote down, the messages shown and which pages are left.
 */
#include "access_app/browser_launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "access_app/discover_strings.h"
#include "common/settings_store.h"
#include "dialogs/application.h"
#include "platform/browser_registration.h"
#include "platform/drives.h"
#include "platform/testing/program.h"
#include "platform/testing/scripted_message_boxes.h"
#include "platform/testing/temp_machine.h"

namespace {

// Calls the tokenizer until it returns null, as make_browser_launch does. A quote in the middle of
// a token is an ordinary character (a"b), and an empty pair of quotes gives an empty token, which
// must not be taken for the end.
TEST(NextCommandToken, SplitsAtBlanksAndQuotes) {
  struct row {
    const char* command;
    std::vector<std::string> tokens;
  };
  const row rows[] = {
      {"web.exe -nohome %1", {"web.exe", "-nohome", "%1"}},
      {"\"C:\\Program Files\\Web\\web.exe\" \"%1\"", {"C:\\Program Files\\Web\\web.exe", "%1"}},
      {"  \tweb\t-a   ", {"web", "-a"}},
      {"", {}},
      {"   ", {}},
      {"\"unclosed quote", {"unclosed quote"}},
      {"a\"b c", {"a\"b", "c"}},
      {"\"\" x", {"", "x"}},
  };
  for (const row& r : rows) {
    // The tokenizer writes zeros into its text, so each row is copied out of its string literal
    // first.
    char text[300];
    std::snprintf(text, sizeof text, "%s", r.command);
    std::size_t position = 0;
    std::vector<std::string> tokens;
    for (char* token; (token = next_command_token(text, &position)) != nullptr;) tokens.push_back(token);
    EXPECT_EQ(tokens, r.tokens) << r.command;
  }
}

// The rows cover both forms and their limits. Of four "%1" in one token three become the page and
// the fourth stays. In the long command without "%1", the tokens "w" to "18" make up the 18
// allowed, so "19" and "20" are dropped and the page comes last.
TEST(MakeBrowserLaunch, BothCommandForms) {
  struct row {
    const char* command;
    std::string program;
    std::vector<std::string> arguments;
    bool program_listed;
  };
  const std::string page = "C:\\kav-disc.htm";
  const row rows[] = {
      {"C:\\Web\\web.exe -nohome \"%1\"", "C:\\Web\\web.exe", {"C:\\Web\\web.exe", "-nohome", page}, true},
      {"\"C:\\Program Files\\Web\\web.exe\" -nohome", "C:\\Program Files\\Web\\web.exe", {"-nohome", page}, false},
      {"web --app=%1 x%1y%1z%1", "web", {"web", "--app=" + page, "x" + page + "y" + page + "z" + page}, true},
      {"web %1%1%1%1", "web", {"web", page + page + page + "%1"}, true},
      {"web", "web", {page}, false},
      {"w 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20",
       "w",
       {"2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17", "18", page},
       false},
  };
  for (const row& r : rows) {
    BrowserLaunch launch;
    make_browser_launch(r.command, page, launch);
    EXPECT_EQ(launch.program, r.program) << r.command;
    EXPECT_EQ(launch.arguments, r.arguments) << r.command;
    EXPECT_EQ(launch.program_listed, r.program_listed) << r.command;
    EXPECT_EQ(launch.page_path, page) << r.command;
  }
}

// Passes the output of browser_open_command through make_browser_launch. The profile path holds a
// blank, and a quote opens a quoted token only at its start, so "--user-data-dir=" and the path
// stay one argument only when the quotes enclose both.
TEST(MakeBrowserLaunch, TheRegisteredCommandKeepsAProfileWithBlanksWhole) {
  const std::string page = "C:\\kav-disc.htm";
  const std::string profile = "/home/ann/my machine/browser-profile";
  struct row {
    const char* program;
    std::vector<std::string> arguments;
  };
  const row rows[] = {
      {"/usr/bin/chromium",
       {"/usr/bin/chromium", "--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check", page}},
      {"/usr/bin/firefox", {"/usr/bin/firefox", "--new-instance", "--profile", profile, page}},
  };
  for (const row& r : rows) {
    BrowserLaunch launch;
    make_browser_launch(plat::browser_open_command(r.program, profile).c_str(), page, launch);
    EXPECT_EQ(launch.program, r.program);
    EXPECT_EQ(launch.arguments, r.arguments) << r.program;
  }
}

// Sets the two values that launch_browser and show_help_page look up: ".htm" names the file type
// "testfile", and that type's key holds the open command. Both lengths count the closing zero,
// hence 9 for the eight letters of "testfile".
void register_browser(const std::string& command) {
  const char* const htm[] = {"SOFTWARE", "Classes", ".htm", nullptr};
  const char* const open[] = {"SOFTWARE", "Classes", "testfile", "Shell", "Open", "command", nullptr};
  ASSERT_EQ(kiv_set_registry_string(htm, "", "testfile", 9), 0);
  ASSERT_EQ(kiv_set_registry_string(open, "", command.c_str(), static_cast<int>(command.size() + 1)), 0);
}

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg::set_application_title(DISCOVER_TITLE);
    // Both pages are real files on the host, so that their removal can be checked.
    for (const char* page : {"C:\\kav-disc.htm", "C:\\kavhelp.htm"}) std::ofstream(plat::host_path(page)) << "page";
  }
  // A browser that writes its arguments, one a line, and exits at once.
  std::string quick_browser() const {
    const std::string path = machine_.scratch() + "/browser.sh";
    // "$@" in quotes keeps an argument with blanks on one line. The shell creates the output file
    // before printf writes to it, so a test that does not wait for the script can find the file
    // still empty.
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << machine_.scratch() << "/arguments\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string arguments() const { return plat::testing::read_whole_file(machine_.scratch() + "/arguments"); }

  plat::testing::temp_machine machine_;
  plat::testing::scripted_message_boxes boxes_;
};

// Nothing is registered here, so launch_browser returns before it starts the wait thread, which
// would end the test program. It removes the list page itself and leaves the help page alone.
TEST_F(BrowserTest, WithoutARegisteredBrowserTheListPageGoes) {
  EXPECT_EQ(launch_browser("C:\\kav-disc.htm", "C:\\kavhelp.htm"), -1);
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text, "Internet browser has not been properly setup.");
  EXPECT_FALSE(plat::path_exists("C:\\kav-disc.htm"));
  EXPECT_TRUE(plat::path_exists("C:\\kavhelp.htm"));
}

// Runs both command forms. In the first the argument list already starts with the program; in the
// second the program is put in front when the process is started. The script must see the same
// arguments either way.
TEST_F(BrowserTest, ABrowserThatExitsAtOnceRemovesThePages) {
  struct row {
    const char* options;
    std::string arguments;
  };
  const std::string page = plat::host_path("C:\\kav-disc.htm");
  const row rows[] = {{" --new-window \"%1\"", "--new-window\n" + page + "\n"}, {" --new-window", "--new-window\n" + page + "\n"}};
  for (const row& r : rows) {
    // The run before has removed both pages, so they are written again for each row.
    SetUp();
    BrowserLaunch launch;
    make_browser_launch((quick_browser() + r.options).c_str(), "C:\\kav-disc.htm", launch);
    // make_browser_launch leaves help_path alone; launch_browser sets it in the program, and here
    // the test does.
    launch.help_path = "C:\\kavhelp.htm";
    run_browser(launch);
    EXPECT_EQ(arguments(), r.arguments) << r.options << ": the page as a host path";
    EXPECT_FALSE(plat::path_exists("C:\\kav-disc.htm")) << r.options;
    EXPECT_FALSE(plat::path_exists("C:\\kavhelp.htm")) << r.options;
  }
  EXPECT_TRUE(boxes_.shown().empty());
}

// The list page is removed even though no browser has shown it. The empty help_path is skipped by
// the removal.
TEST_F(BrowserTest, ABrowserThatCannotStartIsTold) {
  BrowserLaunch launch;
  make_browser_launch((machine_.scratch() + "/no-such-browser %1").c_str(), "C:\\kav-disc.htm", launch);
  run_browser(launch);
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text, "Unable to start browser.");
  EXPECT_FALSE(plat::path_exists("C:\\kav-disc.htm"));
}

TEST_F(BrowserTest, HelpOpensTheHelpPageOfTheProgramsFolder) {
  register_browser(quick_browser() + " --help-window %1");
  // show_help_page builds the page's path from the current directory, so the test moves to a
  // folder it knows.
  ASSERT_EQ(::chdir(machine_.scratch().c_str()), 0);
  // The help context is ignored by show_help_page. The call returns without waiting for the
  // script, so the test waits for the output file and then for its second line end, one for each
  // of the two arguments.
  show_help_page(102);
  while (!std::filesystem::exists(machine_.scratch() + "/arguments")) std::this_thread::yield();
  // The script writes its line at once; wait until it is whole.
  while (arguments().find('\n', arguments().find('\n') + 1) == std::string::npos) std::this_thread::yield();
  EXPECT_EQ(arguments(), "--help-window\n" + machine_.scratch() + "/kavhelp.htm\n");
  EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(BrowserTest, HelpWithoutABrowserIsTold) {
  show_help_page(102);
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text, "Internet browser has not been properly setup.");
}

// browser_wait_thread ends the whole process with code 1, so the launch runs in the child process
// of a death test. The endless pause keeps the child's main thread from ending it first. The pages
// are files, so the parent can see afterwards that they are gone.
TEST_F(BrowserTest, TheBrowsersExitEndsTheProgram) {
  register_browser(quick_browser() + " %1");
  EXPECT_EXIT(
      {
        launch_browser("C:\\kav-disc.htm", "C:\\kavhelp.htm");
        for (;;) pause();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_FALSE(plat::path_exists("C:\\kav-disc.htm"));
  EXPECT_FALSE(plat::path_exists("C:\\kavhelp.htm"));
}

}  // namespace
