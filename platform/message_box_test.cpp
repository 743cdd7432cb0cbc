/*
 * Checks the default-button table, the console form's text on stderr and the scripted form's
 * answers, the last two through message_box, so that the choice of host is tested too.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include "platform/testing/scripted_message_boxes.h"

namespace plat {
namespace {

TEST(MessageBox, DefaultAnswerIsTheDefaultButton) {
  struct row {
    unsigned style;
    int answer;
  };
  const row rows[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_ICONSTOP, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
  };
  for (const row& r : rows) EXPECT_EQ(default_answer(r.style), r.answer) << std::hex << r.style;
}

TEST(MessageBox, ConsoleFormWritesToStderrAndAnswersTheDefault) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(message_box("Remove the product?", "Korrin", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Korrin: Remove the product?\n");
}

TEST(MessageBox, ScriptedFormAnswersInTurnAndKeepsWhatWasShown) {
  testing::scripted_message_boxes boxes;
  boxes.answer(IDNO);
  EXPECT_EQ(message_box("first", "t", MB_YESNO), IDNO);
  // Only one answer was queued, so this box falls back to the default button of MB_YESNO.
  EXPECT_EQ(message_box("second", "t", MB_YESNO), IDYES);
  // Stops the test on a wrong count, because shown()[1] below needs two entries.
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[1].text, "second");
  EXPECT_EQ(boxes.shown()[1].style, MB_YESNO);
}

}  // namespace
}  // namespace plat
