/*
 * Gives the dialog tests one Qt application, a sample dialog and the means to act on a modal
 * dialog while DoModal blocks the test. Actions are queued as timers before the dialog opens and
 * run from its event loop: run_modal does so for a script, when_dialog_opens for a dialog known by
 * its title.
 */
#include "dialogs/testing/test_support.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>

namespace dlg::testing {

// Created on the first call and never deleted. QApplication keeps references to argc and argv, so
// both are static, and the platform must be in the environment before it is constructed.
QApplication& application() {
  static QApplication* const app = [] {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "dialogs_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

const dialog_template& sample_template() {
  using enum control_kind;
  // IDC_RAW opens a group that IDC_LPR and IDC_IPP continue, and the group flag on IDC_BANNER ends
  // it.
  static const dialog_template sample{
      IDD_SAMPLE,
      "Printer Settings",
      {0, 0, 250, 170},
      "MS Sans Serif",
      8,
      {
          {IDC_STATIC, static_text, "&Name:", {7, 9, 40, 8}},
          {IDC_NAME, edit, "", {50, 7, 120, 12}, ctl::tab_stop | ctl::group},
          {IDC_STATIC, static_text, "&Port:", {7, 25, 40, 8}},
          {IDC_PORT, edit, "", {50, 23, 40, 12}, ctl::tab_stop},
          {IDC_STATIC, static_text, "&Copies:", {100, 25, 30, 8}},
          {IDC_COPIES, edit, "", {132, 23, 38, 12}, ctl::tab_stop | ctl::number_only},
          {IDC_STATIC, group_box, "Protocol", {7, 40, 110, 48}},
          {IDC_RAW, radio_button, "&Raw", {14, 51, 50, 10}, ctl::tab_stop | ctl::group},
          {IDC_LPR, radio_button, "&LPR", {14, 63, 50, 10}},
          {IDC_IPP, radio_button, "&IPP", {14, 75, 50, 10}, ctl::disabled},
          {IDC_BANNER, check_box, "Print a &banner page", {124, 51, 66, 10}, ctl::tab_stop | ctl::group},
          {IDC_NOTE, static_text, "Banners && trailers", {124, 65, 66, 8}, ctl::right},
          {IDC_UNITS, list_control, "", {7, 94, 170, 68}, ctl::tab_stop},
          {IDC_STATIC, icon, "", {215, 150, 0, 0}},
          {IDOK, default_push_button, "OK", {193, 7, 50, 14}, ctl::tab_stop | ctl::group},
          {IDCANCEL, push_button, "Cancel", {193, 24, 50, 14}, ctl::tab_stop},
          {IDC_SEARCH, push_button, "&Search", {193, 41, 50, 14}, ctl::tab_stop},
          {IDHELP, push_button, "&Help", {193, 58, 50, 14}, ctl::tab_stop},
      },
  };
  return sample;
}

// Each DDV line checks the field that the DDX line above it exchanges, so the pairs must stay
// together in this order.
void sample_dialog::DoDataExchange(data_exchange& dx) {
  DDX_Text(dx, IDC_NAME, name);
  DDV_MaxChars(dx, name, 12);
  DDX_Text(dx, IDC_PORT, port);
  DDV_MinMaxInt(dx, port, 1, 65535);
  DDX_Text(dx, IDC_COPIES, copies);
  DDV_MinMaxUInt(dx, copies, 1, 99);
  DDX_Radio(dx, IDC_RAW, protocol);
  DDX_Check(dx, IDC_BANNER, banner);
  DDX_Control(dx, IDC_UNITS, unit_list);
}

// The script is queued first and so starts once DoModal runs its event loop. After 10000 ms the
// watchdog ends a dialog left open, so the test gets `abandoned` instead of hanging; being a
// local, it cannot fire after the return.
int run_modal(CDialog& dialog, std::function<void()> script) {
  application();
  QTimer::singleShot(0, std::move(script));
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&dialog] {
    // Boxes and menus opened over the dialog go first.
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    dialog.EndDialog(abandoned);
  });
  watchdog.start(10000);
  return dialog.DoModal();
}

void type_into(CDialog& dialog, int id, const std::string& text) {
  QWidget* widget = dialog.control(id);
  if (widget == nullptr) return;
  if (auto* line = qobject_cast<QLineEdit*>(widget)) line->selectAll();
  // Typing an empty text would send no key and leave the old one, so Delete removes the selection
  // instead.
  if (text.empty()) {
    QTest::keyClick(widget, Qt::Key_Delete);
  } else {
    QTest::keyClicks(widget, QString::fromStdString(text));
  }
}

void click(CDialog& dialog, int id) {
  if (QWidget* widget = dialog.control(id)) QTest::mouseClick(widget, Qt::LeftButton);
}

namespace {

void look_for_dialog(const QString& title, std::function<void(QDialog&)> act, int tries) {
  // Each look is a timer that queues the next, so the event loop stays free for the dialog to
  // open. Counting from 100 down to 0 gives 101 looks 50 ms apart, about five seconds; after that
  // `act` is dropped silently.
  QTimer::singleShot(50, [title, act = std::move(act), tries]() mutable {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog != nullptr && dialog->windowTitle() == title) {
      act(*dialog);
    } else if (tries > 0) {
      look_for_dialog(title, std::move(act), tries - 1);
    }
  });
}

}  // namespace

void when_dialog_opens(const QString& title, std::function<void(QDialog&)> act) {
  look_for_dialog(title, std::move(act), 100);
}

// Compares the whole text, '&' included, and clicks the first match.
bool press(QDialog& dialog, const QString& text) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->text() == text) {
      QTest::mouseClick(button, Qt::LeftButton);
      return true;
    }
  }
  return false;
}

}  // namespace dlg::testing

// Under LeakSanitizer: fontconfig keeps its caches for the life of the
// process (Qt never frees them); those are not leaks of ours.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
