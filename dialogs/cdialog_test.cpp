/*
 * Drives sample dialogs through the real window and checks what comes back. A test hands run_modal
 * a script that types, clicks or sends commands while the dialog is up, then looks at the result,
 * the members and the recorded message boxes. Whatever concerns the window or its controls is read
 * inside the script and kept in locals, because the window is gone once DoModal returns. A script
 * has to end the dialog, unless the dialog ends itself, or the modal run would go on.
 */
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "dialogs/application.h"
#include "dialogs/testing/test_support.h"
#include "dialogs/wait_cursor.h"
#include "platform/testing/scripted_message_boxes.h"

namespace dlg {
namespace {

using namespace dlg::testing;

class Dialog : public ::testing::Test {
 protected:
  // Runs ahead of each test body, since Qt allows no widget before its application object exists.
  void SetUp() override { application(); }
  // The help handler outlives the dialogs, and one test's handler holds a reference to a local
  // vector, so it must not stay set after that test.
  void TearDown() override { set_help_handler(nullptr); }
  // Records the message boxes raised during a test; shown() gives their text, caption and style.
  plat::testing::scripted_message_boxes boxes;
};

TEST_F(Dialog, OkSavesWhatTheUserEnteredAndCloses) {
  sample_dialog dialog;
  bool shown_with_members = false;
  const int result = run_modal(dialog, [&] {
    shown_with_members = dialog.window()->isVisible() && dialog.GetDlgItemText(IDC_NAME) == "Lobby" &&
                         dialog.GetDlgItemText(IDC_PORT) == "9100";
    type_into(dialog, IDC_NAME, "Annex");
    // The blanks are deliberate: the integer exchange strips spaces and tabs at both ends, so "
    // 515 " is saved as 515.
    type_into(dialog, IDC_PORT, " 515 ");
    type_into(dialog, IDC_COPIES, "3");
    click(dialog, IDC_LPR);
    click(dialog, IDC_BANNER);
    click(dialog, IDOK);
  });
  EXPECT_TRUE(shown_with_members);
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.name, "Annex");
  EXPECT_EQ(dialog.port, 515);
  EXPECT_EQ(dialog.copies, 3u);
  // Radio values count from 0 within their group, as DDX_Radio does, so 1 is the second button.
  EXPECT_EQ(dialog.protocol, 1);
  EXPECT_EQ(dialog.banner, BST_CHECKED);
  EXPECT_EQ(dialog.window(), nullptr);
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(Dialog, CancelEscapeAndTheCloseButtonLeaveTheMembersAlone) {
  const std::function<void(sample_dialog&)> ways[] = {
      [](sample_dialog& d) { click(d, IDCANCEL); },
      [](sample_dialog& d) { QTest::keyClick(d.control(IDC_PORT), Qt::Key_Escape); },
      [](sample_dialog& d) { d.window()->close(); },
  };
  for (const auto& way : ways) {
    // A new dialog for each way, so that port starts from 9100 again and a value saved by one pass
    // cannot hide in the next.
    sample_dialog dialog;
    const int result = run_modal(dialog, [&] {
      type_into(dialog, IDC_PORT, "515");
      way(dialog);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dialog.port, 9100);
  }
}

TEST_F(Dialog, EnterPressesTheDefaultButton) {
  sample_dialog dialog;
  const int result = run_modal(dialog, [&] {
    type_into(dialog, IDC_PORT, "631");
    // The key goes to the edit, not to the button, so the result depends on the window passing
    // Return on to its default button.
    QTest::keyClick(dialog.control(IDC_PORT), Qt::Key_Return);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.port, 631);
}

TEST_F(Dialog, CommandHandlersAnswerButtonsAndEndDialogGivesTheResult) {
  sample_dialog dialog;
  int searches = 0;
  dialog.on_command(IDC_SEARCH, [&] {
    ++searches;
    // The first click must leave the dialog running; only the second ends it, with a result that
    // no standard button gives.
    if (searches == 2) dialog.EndDialog(77);
  });
  const int result = run_modal(dialog, [&] {
    click(dialog, IDC_SEARCH);
    click(dialog, IDC_SEARCH);
  });
  EXPECT_EQ(searches, 2);
  EXPECT_EQ(result, 77);
}

TEST_F(Dialog, AHandlerForIdOkReplacesOnOk) {
  sample_dialog dialog;
  int oks = 0;
  // The handler neither saves nor ends the dialog, which shows that nothing of OnOK still runs:
  // the window stays and 515 never reaches port.
  dialog.on_command(IDOK, [&] { ++oks; });
  const int result = run_modal(dialog, [&] {
    type_into(dialog, IDC_PORT, "515");
    click(dialog, IDOK);
    EXPECT_TRUE(dialog.window()->isVisible());
    click(dialog, IDCANCEL);
  });
  EXPECT_EQ(oks, 1);
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(dialog.port, 9100);
}

// A dialog that ends itself while it initialises, as a program does when
// there is nothing to show.
class ending_dialog : public sample_dialog {
 public:
  BOOL OnInitDialog() override {
    sample_dialog::OnInitDialog();
    // Comes before the modal loop has started, so DoModal has to notice the ending and keep this
    // result rather than wait for a second one.
    EndDialog(IDABORT_LIKE);
    return TRUE;
  }
  static constexpr int IDABORT_LIKE = 3;
};

TEST_F(Dialog, EndDialogDuringInitialisationReturnsAtOnce) {
  ending_dialog dialog;
  bool ran = false;
  EXPECT_EQ(run_modal(dialog, [&] { ran = true; }), ending_dialog::IDABORT_LIKE);
  // The script is still queued when DoModal returns. Running it here, while the locals it refers
  // to are alive, keeps it from firing later with dangling references.
  QCoreApplication::processEvents();
  EXPECT_TRUE(ran);  // the script ran after DoModal, not in it
}

TEST_F(Dialog, NotificationsReachTheirHandlers) {
  sample_dialog dialog;
  int changes = 0;
  int selections = 0;
  dialog.on_notify(IDC_NAME, EN_CHANGE, [&] { ++changes; });
  dialog.on_notify(IDC_UNITS, LVN_ITEMCHANGED, [&] { ++selections; });
  run_modal(dialog, [&] {
    changes = 0;  // loading the members changes the text too
    // One change for each key typed, hence exactly 2 below.
    QTest::keyClicks(dialog.control(IDC_NAME), "ab");
    dialog.unit_list.InsertColumn(0, "Unit");
    dialog.unit_list.InsertItem(0, "KV-1");
    dialog.unit_list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    dialog.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(changes, 2);
  // At least one: a single selection may be reported by more than one notification.
  EXPECT_GE(selections, 1);
}

TEST_F(Dialog, TheContextMenuAboutItemCallsItsHandler) {
  sample_dialog dialog;
  int abouts = 0;
  QStringList offered;
  dialog.add_about_item("&About Korrin...", [&] { ++abouts; });
  run_modal(dialog, [&] {
    // Queued before the event is sent, because the popup exists only once sendEvent has opened it;
    // the timer then fires from the event loop that runs while the menu is up.
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      for (const QAction* action : menu->actions()) offered << action->text();
      // value(0) gives null for an empty menu, where indexing would be out of range.
      menu->setActiveAction(menu->actions().value(0));
      QTest::keyClick(menu, Qt::Key_Return);
    });
    QWidget* window = dialog.window();
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, window->mapToGlobal(at));
    QApplication::sendEvent(window, &event);
    dialog.EndDialog(IDOK);
  });
  EXPECT_EQ(offered, QStringList{QStringLiteral("&About Korrin...")});
  EXPECT_EQ(abouts, 1);
}

TEST_F(Dialog, HelpReachesTheProgramsHandlerWithTheDialogsContext) {
  std::vector<int> contexts;
  set_help_handler([&](int context) { contexts.push_back(context); });
  sample_dialog dialog;
  run_modal(dialog, [&] {
    // Qt matches shortcuts in the active window only, so the F1 press below could be lost without
    // this wait.
    dialog.window()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.window()));
    click(dialog, IDHELP);
    dialog.send_command(ID_HELP);
    QTest::keyClick(dialog.control(IDC_PORT), Qt::Key_F1);
    dialog.EndDialog(IDCANCEL);
  });
  // One entry for each route: the button, the ID_HELP command and F1, all with the template's id.
  EXPECT_EQ(contexts, (std::vector<int>{IDD_SAMPLE, IDD_SAMPLE, IDD_SAMPLE}));
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(Dialog, WithoutAHelpHandlerTheUserIsToldThereIsNoHelp) {
  sample_dialog dialog;
  run_modal(dialog, [&] {
    click(dialog, IDHELP);
    dialog.EndDialog(IDCANCEL);
  });
  // Must be fatal: the lines below index the first box.
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, no_help_text);
  EXPECT_EQ(boxes.shown()[0].caption, application_title());
  EXPECT_EQ(boxes.shown()[0].style, plat::MB_OK | plat::MB_ICONINFORMATION);
}

TEST_F(Dialog, TooltipsAreSetBeforeOrWhileTheWindowIsThere) {
  sample_dialog dialog;
  dialog.set_tooltip(IDC_PORT, "The unit's TCP port");
  QString before, during;
  run_modal(dialog, [&] {
    before = dialog.control(IDC_PORT)->toolTip();
    dialog.set_tooltip(IDC_SEARCH, "Search the network");
    during = dialog.control(IDC_SEARCH)->toolTip();
    dialog.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(before, QStringLiteral("The unit's TCP port"));
  EXPECT_EQ(during, QStringLiteral("Search the network"));
}

TEST_F(Dialog, AChildDialogOpensOverItsParent) {
  sample_dialog parent;
  sample_dialog child(&parent);
  QWidget* child_owner = nullptr;
  QWidget* parent_window = nullptr;
  int child_result = 0;
  // The child runs inside the parent's click handler, so the script's first click returns only
  // when the child has closed, and the Cancel click after it finds the parent still running.
  parent.on_command(IDC_SEARCH, [&] {
    parent_window = parent.window();
    child_result = run_modal(child, [&] {
      child_owner = child.window()->parentWidget();
      click(child, IDOK);
    });
  });
  const int result = run_modal(parent, [&] {
    click(parent, IDC_SEARCH);
    click(parent, IDCANCEL);
  });
  EXPECT_EQ(child_result, IDOK);
  EXPECT_EQ(result, IDCANCEL);
  // Without this check the next one would also pass with both pointers null.
  EXPECT_NE(parent_window, nullptr);
  EXPECT_EQ(child_owner, parent_window);
}

TEST_F(Dialog, WaitCursorCoversItsScope) {
  // Rules out a cursor left over from earlier, which would make the checks after the scope
  // meaningless.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  {
    wait_cursor busy;
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace dlg
