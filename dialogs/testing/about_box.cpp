/*
 * Opens a context menu and the About box behind it, and reads both from zero timers. Each timer is
 * queued before the event that opens its window, because that event may not return until the
 * window has closed; the timer then runs inside the window's own event loop.
 */
#include "dialogs/testing/about_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace dlg::testing {

about_box_view open_about_box(CDialog& dialog) {
  about_box_view seen;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (const QAction* action : menu->actions()) seen.menu << action->text();
    QTimer::singleShot(0, [&] {
      QWidget* about = QApplication::activeModalWidget();
      ASSERT_NE(about, nullptr);
      seen.caption = about->windowTitle().toStdString();
      for (const QLabel* label : about->findChildren<QLabel*>()) {
        if (!label->pixmap().isNull()) seen.icon = label->pixmap();
        if (!label->text().isEmpty()) seen.text = label->text().toStdString();
      }
      QTest::keyClick(about, Qt::Key_Return);
    });
    menu->setActiveAction(menu->actions().value(menu->actions().size() - 1));
    QTest::keyClick(menu, Qt::Key_Return);
  });
  const QPoint at(5, 5);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, dialog.window()->mapToGlobal(at));
  // The timers hold `seen` by reference, so both must have run by the time this call returns.
  QApplication::sendEvent(dialog.window(), &event);
  return seen;
}

}  // namespace dlg::testing
