// A dialog of the program: a template and a class derived from CDialog that
// answers its commands. The window and its controls exist while DoModal runs
// (or from Create to DestroyWindow); the program's own state lives in the
// derived class's members and reaches the controls through DoDataExchange.
//
// GUI thread only.
#pragma once

#include <QIcon>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/control_host.h"
#include "dialogs/dialog_item.h"
#include "dialogs/dialog_template.h"
#include "dialogs/dialog_units.h"
#include "dialogs/list_control.h"
#include "platform/message_box.h"
#include "platform/win_types.h"

class QDialog;

namespace dlg {

class data_exchange;
class dialog_window;

// Notification codes for on_notify.
inline constexpr int BN_CLICKED = 0;
inline constexpr int EN_CHANGE = 0x0300;
inline constexpr int NM_DBLCLK = -3;
inline constexpr int LVN_ITEMCHANGED = -101;

class CDialog : public control_host {
 public:
  explicit CDialog(dialog_template tmpl, CDialog* parent = nullptr);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Makes the window, calls OnInitDialog, runs until EndDialog and returns
  // its result; the window is gone when it returns.
  int DoModal();
  // Modeless: makes and shows the window; FALSE when it is there already.
  BOOL Create();
  BOOL DestroyWindow();
  void EndDialog(int result);

  // Default: UpdateData(FALSE) and TRUE, which puts the focus on the first
  // tab stop; FALSE when the program has set the focus itself.
  virtual BOOL OnInitDialog();
  // Default: UpdateData(TRUE), and EndDialog(IDOK) when that succeeds.
  virtual void OnOK();
  // Default: EndDialog(IDCANCEL).
  virtual void OnCancel();
  // Default: show_help with the template id.
  virtual void OnHelp();
  virtual void DoDataExchange(data_exchange& dx);

  // Controls to members (TRUE) or members to controls (FALSE); FALSE when a
  // value fails its exchange or validation (the user has been told), or
  // there is no window.
  BOOL UpdateData(BOOL save_and_validate = TRUE);

  // The message map: a handler for a button's clicks (or another command
  // id), and for a control's notifications. A handler for IDOK, IDCANCEL,
  // IDHELP or ID_HELP replaces OnOK, OnCancel or OnHelp.
  void on_command(int id, std::function<void()> handler);
  void on_notify(int id, int code, std::function<void()> handler);
  // Sends a command as a click of the button with that id would.
  void send_command(int id);

  // An item of the window's context menu (the system menu's place).
  void add_about_item(const std::string& text, std::function<void()> handler);
  void set_tooltip(int id, const std::string& text);

  dialog_item* GetDlgItem(int id) override;
  list_control list(int id);
  void SetDlgItemText(int id, const std::string& text);
  std::string GetDlgItemText(int id);
  void CheckDlgButton(int id, int check);
  int IsDlgButtonChecked(int id);
  // Checks `check` and clears the other radio buttons with ids first..last.
  void CheckRadioButton(int first, int last, int check);
  void GotoDlgCtrl(dialog_item* item) override;

  // The window's icon, in its title bar and task list.
  void SetIcon(const QIcon& icon);
  void SetWindowText(const std::string& caption);
  std::string GetWindowText() const;
  // A message box over this dialog; the application title when no caption.
  int MessageBox(const std::string& text, const std::string& caption = {}, unsigned style = plat::MB_OK);
  // Width in pixels of `text` in the window's font; 0 without a window.
  int GetTextExtent(const std::string& text) const;

  const dialog_template& layout() const override { return template_; }
  // The window while there is one; its base units.
  QDialog* window() const;
  base_units units() const { return units_; }
  QWidget* control(int id) const;

 private:
  void make_window();
  void focus_first_tab_stop();
  void connect_control(int id, control_kind kind, QWidget* widget);
  void notify(int id, int code);

  dialog_template template_;
  CDialog* parent_;
  QPointer<dialog_window> window_;
  base_units units_;
  std::map<int, std::unique_ptr<dialog_item>> items_;
  std::map<std::pair<int, int>, std::function<void()>> handlers_;
  std::vector<std::pair<std::string, std::function<void()>>> menu_items_;
  std::map<int, std::string> tooltips_;
  bool ended_ = false;
  int result_ = IDCANCEL;
};

}  // namespace dlg
