/*
 * Pushes the wait cursor and pops it again; `shown_` remembers whether a GUI application was there
 * to push to.
 */
#include "dialogs/wait_cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace dlg {

wait_cursor::wait_cursor() : shown_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
  if (shown_) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

wait_cursor::~wait_cursor() {
  if (shown_) QGuiApplication::restoreOverrideCursor();
}

}  // namespace dlg
