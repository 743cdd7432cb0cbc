// Shared pieces of the dialog tests: the Qt application (offscreen unless
// the environment names a platform), a sample dialog declared as a program
// declares one, and driving a modal dialog from a timer.
#pragma once

#include <QApplication>
#include <QDialog>
#include <functional>
#include <string>

#include "dialogs/cdialog.h"
#include "dialogs/data_exchange.h"

namespace dlg::testing {

QApplication& application();

// The sample dialog: a printer's name and port, its protocol, a banner
// check box, a list of units and the usual buttons.
enum : int {
  IDD_SAMPLE = 120,
  IDC_NAME = 1001,
  IDC_PORT = 1002,
  IDC_RAW = 1003,
  IDC_LPR = 1004,
  IDC_IPP = 1005,
  IDC_BANNER = 1006,
  IDC_UNITS = 1007,
  IDC_NOTE = 1008,
  IDC_SEARCH = 1009,
  IDC_COPIES = 1010,
};
const dialog_template& sample_template();

class sample_dialog : public CDialog {
 public:
  explicit sample_dialog(CDialog* parent = nullptr) : CDialog(sample_template(), parent) {}
  void DoDataExchange(data_exchange& dx) override;

  std::string name = "Lobby";
  int port = 9100;
  unsigned copies = 1;
  int protocol = 0;
  int banner = BST_UNCHECKED;
  list_control unit_list;
};

// Runs DoModal with `script` started from the dialog's event loop; a dialog
// still open after some seconds is ended with abandoned.
inline constexpr int abandoned = -99;
int run_modal(CDialog& dialog, std::function<void()> script);

// What a user does: replaces an edit's text by typing, clicks a control.
void type_into(CDialog& dialog, int id, const std::string& text);
void click(CDialog& dialog, int id);

// For dialogs a test holds no object of: once a modal dialog titled `title`
// is up (looked for every 50 ms, for some seconds), runs `act` on it.
void when_dialog_opens(const QString& title, std::function<void(QDialog&)> act);
// Clicks the push button of `dialog` whose text is `text` ("O&K"); false
// when there is none.
bool press(QDialog& dialog, const QString& text);

}  // namespace dlg::testing
