/*
 * Implements modal and modeless dialogs on Qt widgets in the style of MFC. make_window builds the
 * window from the template and turns the controls' signals into command and notification codes;
 * send_command prefers a registered handler and otherwise falls back to OnOK, OnCancel or OnHelp.
 * DoModal and Create both build the window, run OnInitDialog and then show it. Items live only as
 * long as the window, while caption, menu items, tooltips and handlers stay in the object and
 * serve the next window too.
 */
#include "dialogs/cdialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>

#include "dialogs/application.h"
#include "dialogs/controls.h"
#include "dialogs/data_exchange.h"
#include "dialogs/dialog_window.h"

namespace dlg {

CDialog::CDialog(dialog_template tmpl, CDialog* parent) : template_(std::move(tmpl)), parent_(parent) {}

CDialog::~CDialog() { delete window_.data(); }

QDialog* CDialog::window() const { return window_.data(); }

void CDialog::SetIcon(const QIcon& icon) {
  if (window_ != nullptr) window_->setWindowIcon(icon);
}

int CDialog::GetTextExtent(const std::string& text) const {
  return window_ != nullptr ? window_->fontMetrics().horizontalAdvance(QString::fromStdString(text)) : 0;
}

QWidget* CDialog::control(int id) const {
  const auto found = items_.find(id);
  return found != items_.end() ? found->second->widget() : nullptr;
}

void CDialog::make_window() {
  delete window_.data();
  items_.clear();
  ended_ = false;
  result_ = IDCANCEL;
  QWidget* owner = parent_ != nullptr ? parent_->window() : nullptr;
  // Without a parent window the dialog attaches to the modal window now active, so that a nested
  // dialog stays above it.
  if (owner == nullptr) owner = QApplication::activeModalWidget();
  window_ = new dialog_window(owner, [this](int id) { send_command(id); });
  window_->setWindowTitle(QString::fromStdString(template_.caption));
  window_->setFont(dialog_font(template_));
  // The template's measures depend on the font, so the font has to be set before the units are
  // taken and any size is converted.
  units_ = font_base_units(window_->font());
  window_->setFixedSize(to_pixels(template_.rect, units_).size());
  for (const built_control& built : build_controls(*window_, template_, units_)) {
    const int id = built.source->id;
    // When an id occurs twice, the first control gets the item. IDC_STATIC controls get none, so
    // they cannot be reached by id.
    if (id != IDC_STATIC && items_.count(id) == 0) {
      items_.emplace(id, std::make_unique<dialog_item>(id, built.source->kind, built.widget));
    }
    connect_control(id, built.source->kind, built.widget);
  }
  std::vector<dialog_window::menu_item> menu;
  for (const auto& [text, handler] : menu_items_) menu.push_back({text, handler});
  window_->set_menu_items(std::move(menu));
  // set_tooltip assigns to the map being walked, but the key already exists, so nothing is
  // inserted and the iteration stays valid.
  for (const auto& [id, text] : tooltips_) set_tooltip(id, text);
}

// The connections use window_ as their context object, so Qt drops them together with the window.
void CDialog::connect_control(int id, control_kind kind, QWidget* widget) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    QObject::connect(button, &QAbstractButton::clicked, window_, [this, id] { send_command(id); });
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    QObject::connect(line, &QLineEdit::textChanged, window_, [this, id] { notify(id, EN_CHANGE); });
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
    QObject::connect(text, &QPlainTextEdit::textChanged, window_, [this, id] { notify(id, EN_CHANGE); });
  } else if (kind == control_kind::list_control) {
    auto* view = static_cast<QTableWidget*>(widget);
    QObject::connect(view, &QTableWidget::itemSelectionChanged, window_,
                     [this, id] { notify(id, LVN_ITEMCHANGED); });
    QObject::connect(view, &QTableWidget::doubleClicked, window_, [this, id] { notify(id, NM_DBLCLK); });
  }
}

void CDialog::focus_first_tab_stop() {
  for (const control_template& c : template_.controls) {
    // Focus cannot go to a disabled or hidden control, so the search moves on to the next tab stop
    // in template order.
    if ((c.flags & ctl::tab_stop) == 0 || (c.flags & (ctl::disabled | ctl::hidden)) != 0) continue;
    if (QWidget* widget = control(c.id)) {
      widget->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

int CDialog::DoModal() {
  make_window();
  if (OnInitDialog() != FALSE) focus_first_tab_stop();
  int result = result_;
  // OnInitDialog may already have called EndDialog. The window is then never shown, and the result
  // copied above is returned.
  if (!ended_ && window_ != nullptr) {
    const int shown = window_->exec();
    // ended_ tells EndDialog's result from that of a window closed in another way, for which
    // exec()'s own code counts.
    result = ended_ ? result_ : shown;
  }
  items_.clear();
  delete window_.data();
  return result;
}

BOOL CDialog::Create() {
  if (window_ != nullptr) return FALSE;
  make_window();
  if (OnInitDialog() != FALSE) focus_first_tab_stop();
  if (!ended_ && window_ != nullptr) window_->show();
  return TRUE;
}

BOOL CDialog::DestroyWindow() {
  if (window_ == nullptr) return FALSE;
  items_.clear();
  window_->hide();
  // Deferred, because the call may come from a handler of one of this window's own controls;
  // deleting at once would destroy the sender in the middle of its signal.
  window_->deleteLater();
  window_ = nullptr;
  return TRUE;
}

void CDialog::EndDialog(int result) {
  // Recorded before done(), which makes exec() return to DoModal, where both values are read.
  ended_ = true;
  result_ = result;
  if (window_ != nullptr) window_->done(result);
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (UpdateData(TRUE) != FALSE) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnHelp() { show_help(template_.id); }

void CDialog::DoDataExchange(data_exchange& /*dx*/) {}

// A failed check in DoDataExchange throws exchange_failure, which unwinds to here and becomes
// FALSE; OnOK then leaves the dialog open. Fields exchanged before the throw keep their new
// values.
BOOL CDialog::UpdateData(BOOL save_and_validate) {
  if (window_ == nullptr) return FALSE;
  data_exchange dx(*this, save_and_validate);
  try {
    DoDataExchange(dx);
  } catch (const exchange_failure&) {
    return FALSE;
  }
  return TRUE;
}

void CDialog::on_command(int id, std::function<void()> handler) { on_notify(id, BN_CLICKED, std::move(handler)); }

void CDialog::on_notify(int id, int code, std::function<void()> handler) {
  // One handler per id and code: a later registration replaces the earlier one.
  handlers_[{id, code}] = std::move(handler);
}

void CDialog::notify(int id, int code) {
  const auto found = handlers_.find({id, code});
  if (found == handlers_.end() || !found->second) return;
  // A copy: the handler may replace itself.
  const std::function<void()> handler = found->second;
  handler();
}

void CDialog::send_command(int id) {
  // A registered handler replaces the default entirely, so with one for IDOK, OnOK runs only if
  // that handler calls it. An empty handler makes the command do nothing.
  if (handlers_.count({id, BN_CLICKED}) != 0) {
    notify(id, BN_CLICKED);
  } else if (id == IDOK) {
    OnOK();
  } else if (id == IDCANCEL) {
    OnCancel();
  } else if (id == IDHELP || id == ID_HELP) {
    OnHelp();
  }
}

void CDialog::add_about_item(const std::string& text, std::function<void()> handler) {
  menu_items_.emplace_back(text, std::move(handler));
  if (window_ == nullptr) return;
  std::vector<dialog_window::menu_item> menu;
  // The window takes a whole menu, so an open one gets the full list again and not just the new
  // item.
  for (const auto& [item_text, item_handler] : menu_items_) menu.push_back({item_text, item_handler});
  window_->set_menu_items(std::move(menu));
}

void CDialog::set_tooltip(int id, const std::string& text) {
  tooltips_[id] = text;
  if (QWidget* widget = control(id)) widget->setToolTip(QString::fromStdString(text));
}

dialog_item* CDialog::GetDlgItem(int id) {
  const auto found = items_.find(id);
  return found != items_.end() ? found->second.get() : nullptr;
}

list_control CDialog::list(int id) {
  const dialog_item* item = GetDlgItem(id);
  // The cast below depends on this check; an unknown id or another kind of control gives a default
  // list_control.
  if (item == nullptr || item->kind() != control_kind::list_control) return list_control();
  return list_control(static_cast<QTableWidget*>(item->widget()));
}

void CDialog::SetDlgItemText(int id, const std::string& text) {
  if (dialog_item* item = GetDlgItem(id)) item->SetWindowText(text);
}

std::string CDialog::GetDlgItemText(int id) {
  const dialog_item* item = GetDlgItem(id);
  return item != nullptr ? item->GetWindowText() : std::string();
}

void CDialog::CheckDlgButton(int id, int check) {
  if (dialog_item* item = GetDlgItem(id)) item->SetCheck(check);
}

int CDialog::IsDlgButtonChecked(int id) {
  const dialog_item* item = GetDlgItem(id);
  return item != nullptr ? item->GetCheck() : BST_UNCHECKED;
}

// The others are cleared first and `check` is set last. With 10 to 13 and check 12, the order is
// 10, 11, 13 off, then 12 on.
void CDialog::CheckRadioButton(int first, int last, int check) {
  for (int id = first; id <= last; ++id) {
    if (id != check) CheckDlgButton(id, BST_UNCHECKED);
  }
  CheckDlgButton(check, BST_CHECKED);
}

void CDialog::GotoDlgCtrl(dialog_item* item) {
  if (item == nullptr || item->widget() == nullptr) return;
  item->widget()->setFocus(Qt::TabFocusReason);
}

void CDialog::SetWindowText(const std::string& caption) {
  // Kept in the template, so a caption set before the window exists is applied when make_window
  // runs.
  template_.caption = caption;
  if (window_ != nullptr) window_->setWindowTitle(QString::fromStdString(caption));
}

std::string CDialog::GetWindowText() const { return template_.caption; }

int CDialog::MessageBox(const std::string& text, const std::string& caption, unsigned style) {
  return plat::message_box(text, caption.empty() ? application_title() : caption, style);
}

}  // namespace dlg
