/*
 * Checks the insertion of arguments against a table of patterns, then the application title and
 * its use as the caption of a message box.
 */
#include "dialogs/message_format.h"

#include <gtest/gtest.h>

#include "dialogs/application.h"
#include "platform/testing/scripted_message_boxes.h"

namespace dlg {
namespace {

TEST(MessageFormat, InsertsNumberedArgumentsAndLeavesOtherPercentSigns) {
  struct row {
    const char* pattern;
    std::initializer_list<std::string_view> args;
    const char* result;
  };
  // "%0" is no mark and a final '%' has no digit after it, so both stay. In "%%1" the first '%' is
  // copied, as another '%' follows it, and then "%1" becomes "a".
  const row rows[] = {
      {"Please enter an integer between %1 and %2.", {"1", "65535"}, "Please enter an integer between 1 and 65535."},
      {"%2 before %1", {"a", "b"}, "b before a"},
      {"%1%1", {"x"}, "xx"},
      {"100% sure, %1", {"yes"}, "100% sure, yes"},
      {"missing %3.", {"a"}, "missing ."},
      {"%0 and %", {"a"}, "%0 and %"},
      {"%%1", {"a"}, "%a"},
      {"%9", {"1", "2", "3", "4", "5", "6", "7", "8", "nine"}, "nine"},
      {"", {"a"}, ""},
  };
  for (const row& r : rows) EXPECT_EQ(format_message(r.pattern, r.args), r.result) << r.pattern;
}

TEST(ApplicationTitle, IsTheProgramFileNameUnlessSet) {
  EXPECT_EQ(application_title(), "dialogs_tests");
  set_application_title("Korrin");
  EXPECT_EQ(application_title(), "Korrin");
  plat::testing::scripted_message_boxes boxes;
  // The answer is scripted before the box is asked for, so the call returns without a user.
  boxes.answer(plat::IDNO);
  EXPECT_EQ(AfxMessageBox("Delete the printer?", plat::MB_YESNO | plat::MB_ICONQUESTION), plat::IDNO);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].caption, "Korrin");
  EXPECT_EQ(boxes.shown()[0].style, plat::MB_YESNO | plat::MB_ICONQUESTION);
  // An empty title brings back the program's file name, which also leaves the title as the test
  // found it.
  set_application_title("");
  EXPECT_EQ(application_title(), "dialogs_tests");
}

}  // namespace
}  // namespace dlg
