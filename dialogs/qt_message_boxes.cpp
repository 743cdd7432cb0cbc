/*
 * Turns a request for a message box into a QMessageBox and the button clicked back into a plat
 * answer. A box's style goes through setup_for, the user's click through answer_for. Requests that
 * Qt can't show on the current thread go to the console host instead. install_message_boxes makes
 * the Qt form the host only when has_display finds a real display, so it must be called after the
 * QApplication is made.
 */
#include "dialogs/qt_message_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QThread>
#include <cstdlib>

namespace dlg {
namespace {

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

message_box_setup setup_for(unsigned style) {
  using B = QMessageBox;
  // The setup of a plain OK box, which stays for a style whose button set or icon matches no case
  // below.
  message_box_setup setup{B::Ok, B::Ok, B::Ok, B::NoIcon};
  // The low four bits choose the button set, the next four the icon; they are masked apart because
  // a style combines both.
  switch (style & 0xF) {
    case plat::MB_OKCANCEL:
      setup.buttons = B::Ok | B::Cancel;
      setup.escape_button = B::Cancel;
      break;
    case plat::MB_YESNO:
      setup.buttons = B::Yes | B::No;
      setup.escape_button = B::NoButton;
      break;
    case plat::MB_YESNOCANCEL:
      setup.buttons = B::Yes | B::No | B::Cancel;
      setup.escape_button = B::Cancel;
      break;
    default:
      break;
  }
  // The default is worked out by plat, so both forms agree: MB_OKCANCEL with MB_DEFBUTTON2 gives
  // IDCANCEL and so the Cancel button.
  switch (plat::default_answer(style)) {
    case plat::IDCANCEL: setup.default_button = B::Cancel; break;
    case plat::IDYES: setup.default_button = B::Yes; break;
    case plat::IDNO: setup.default_button = B::No; break;
    default: setup.default_button = B::Ok; break;
  }
  switch (style & 0xF0) {
    case plat::MB_ICONSTOP: setup.icon = B::Critical; break;
    case plat::MB_ICONQUESTION: setup.icon = B::Question; break;
    case plat::MB_ICONEXCLAMATION: setup.icon = B::Warning; break;
    case plat::MB_ICONINFORMATION: setup.icon = B::Information; break;
    default: break;
  }
  return setup;
}

int answer_for(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Cancel: return plat::IDCANCEL;
    case QMessageBox::Yes: return plat::IDYES;
    case QMessageBox::No: return plat::IDNO;
    default: return plat::IDOK;
  }
}

int qt_message_boxes::show(const plat::message_box_request& request) {
  if (QCoreApplication::instance() == nullptr || QThread::currentThread() != QCoreApplication::instance()->thread()) {
    return plat::console_message_boxes().show(request);
  }
  const message_box_setup setup = setup_for(request.style);
  // An open modal dialog comes first, so that the box is placed over the window that is blocking
  // the others. With neither window the box has no owner.
  QWidget* owner = QApplication::activeModalWidget();
  if (owner == nullptr) owner = QApplication::activeWindow();
  QMessageBox box(setup.icon, QString::fromStdString(request.caption), QString::fromStdString(request.text),
                  setup.buttons, owner);
  box.setDefaultButton(setup.default_button);
  if (setup.escape_button != QMessageBox::NoButton) box.setEscapeButton(setup.escape_button);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // No button was clicked, so the answer is the one the default button would give.
  if (clicked == nullptr) return plat::default_answer(request.style);
  return answer_for(box.standardButton(clicked));
}

bool has_display() {
  // The cast also gives null for a plain QCoreApplication, which can't show widgets.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  const QString platform = QGuiApplication::platformName();
  // Checked before the environment: DISPLAY may well be set while Qt draws to no screen.
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return false;
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

bool install_message_boxes() {
  // Never destroyed: boxes may still be asked for while the process ends.
  static auto* const qt_form = new qt_message_boxes;
  if (!has_display()) return false;
  plat::set_message_box_host(qt_form);
  return true;
}

}  // namespace dlg
