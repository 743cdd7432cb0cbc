/*
 * Checks the translation of styles and buttons by table, then shows real boxes and answers them
 * from a timer, and last covers the console form, whose text is read from stderr. The boxes are
 * asked for through a local host, so these tests do not depend on which host is installed.
 */
#include "dialogs/qt_message_boxes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <thread>

#include "dialogs/testing/test_support.h"

namespace dlg {
namespace {

using namespace dlg::testing;
using B = QMessageBox;

TEST(QtMessageBoxes, StylesBecomeButtonsIconsAndDefaults) {
  struct row {
    unsigned style;
    B::StandardButtons buttons;
    B::StandardButton default_button;
    B::Icon icon;
  };
  // Rows without an MB_DEFBUTTON flag expect the first button as default. With MB_DEFBUTTON2 it is
  // the second, Cancel or No by the button set, and with MB_DEFBUTTON3 the third.
  const row rows[] = {
      {plat::MB_OK, B::Ok, B::Ok, B::NoIcon},
      {plat::MB_OK | plat::MB_ICONEXCLAMATION, B::Ok, B::Ok, B::Warning},
      {plat::MB_OKCANCEL | plat::MB_ICONSTOP, B::Ok | B::Cancel, B::Ok, B::Critical},
      {plat::MB_OKCANCEL | plat::MB_DEFBUTTON2, B::Ok | B::Cancel, B::Cancel, B::NoIcon},
      {plat::MB_YESNO | plat::MB_ICONQUESTION, B::Yes | B::No, B::Yes, B::Question},
      {plat::MB_YESNO | plat::MB_DEFBUTTON2, B::Yes | B::No, B::No, B::NoIcon},
      {plat::MB_YESNOCANCEL | plat::MB_DEFBUTTON3 | plat::MB_ICONINFORMATION, B::Yes | B::No | B::Cancel, B::Cancel,
       B::Information},
  };
  for (const row& r : rows) {
    const message_box_setup setup = setup_for(r.style);
    EXPECT_EQ(setup.buttons, r.buttons) << std::hex << r.style;
    EXPECT_EQ(setup.default_button, r.default_button) << std::hex << r.style;
    EXPECT_EQ(setup.icon, r.icon) << std::hex << r.style;
  }
  EXPECT_EQ(answer_for(B::Ok), plat::IDOK);
  EXPECT_EQ(answer_for(B::Cancel), plat::IDCANCEL);
  EXPECT_EQ(answer_for(B::Yes), plat::IDYES);
  EXPECT_EQ(answer_for(B::No), plat::IDNO);
}

TEST(QtMessageBoxes, ABoxShowsTheRequestAndAnswersTheButtonClicked) {
  application();
  qt_message_boxes host;
  QString text, caption;
  B::Icon icon = B::NoIcon;
  QString default_text;
  // show blocks until the box is answered, so the timer is set beforehand; it fires in the box's
  // own event loop, when the box is the active modal widget.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    // What the box shows is copied out here, because it is gone once show has returned. The click
    // comes last, as it ends the box.
    text = box->text();
    caption = box->windowTitle();
    icon = box->icon();
    if (box->defaultButton() != nullptr) default_text = box->defaultButton()->text();
    QTest::mouseClick(box->button(B::Yes), Qt::LeftButton);
  });
  // The default is No but Yes is clicked, so an answer taken from the default would fail.
  const int answer =
      host.show({"Delete printer Lobby?", "Korrin", plat::MB_YESNO | plat::MB_ICONQUESTION | plat::MB_DEFBUTTON2});
  EXPECT_EQ(answer, plat::IDYES);
  EXPECT_EQ(text, QStringLiteral("Delete printer Lobby?"));
  EXPECT_EQ(caption, QStringLiteral("Korrin"));
  EXPECT_EQ(icon, B::Question);
  // The expected text is read from a No button made for the purpose, since its wording is Qt's and
  // can change with the language.
  EXPECT_EQ(default_text, QMessageBox(B::NoIcon, {}, {}, B::No).button(B::No)->text());
}

TEST(QtMessageBoxes, EscapeAnswersCancel) {
  application();
  qt_message_boxes host;
  // Escape is sent to the box itself, again from inside its event loop.
  QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
  EXPECT_EQ(host.show({"Stop the search?", "Korrin", plat::MB_OKCANCEL}), plat::IDCANCEL);
}

TEST(QtMessageBoxes, ABoxFromAnotherThreadGetsItsConsoleForm) {
  application();
  qt_message_boxes host;
  int answer = 0;
  ::testing::internal::CaptureStderr();
  // The calling thread alone decides here: the application exists, but the worker is not its
  // thread. The join has to come before `answer` is read.
  std::thread worker([&] { answer = host.show({"Unit lost", "Korrin", plat::MB_OKCANCEL | plat::MB_DEFBUTTON2}); });
  worker.join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Korrin: Unit lost\n");
  // The console form asks nobody and gives the default answer, here the second button of OK and
  // Cancel.
  EXPECT_EQ(answer, plat::IDCANCEL);
}

TEST(QtMessageBoxes, WithoutADisplayTheConsoleFormStays) {
  application();
  // Only the offscreen platform is sure to count as no display, so on another one the test is
  // skipped.
  if (QGuiApplication::platformName() != QStringLiteral("offscreen")) GTEST_SKIP() << "runs on a display";
  EXPECT_FALSE(has_display());
  EXPECT_FALSE(install_message_boxes());
  ::testing::internal::CaptureStderr();
  // Goes through the host in place rather than a local one, which shows that the refused
  // installation left the console form there.
  EXPECT_EQ(plat::message_box("Saved.", "Korrin", plat::MB_OK), plat::IDOK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Korrin: Saved.\n");
}

}  // namespace
}  // namespace dlg
