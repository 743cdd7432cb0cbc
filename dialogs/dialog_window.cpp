/*
 * Reports OK, Cancel, F1 and the chosen extra menu items to the owner through callbacks. The
 * overrides do not call QDialog's versions, so the window stays open until the owner closes it.
 */
#include "dialogs/dialog_window.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QShortcut>

#include "dialogs/dialog_template.h"

namespace dlg {

dialog_window::dialog_window(QWidget* parent, std::function<void(int)> command)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      command_(std::move(command)) {
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  help->setContext(Qt::WindowShortcut);
  QObject::connect(help, &QShortcut::activated, this, [this] { command_(ID_HELP); });
}

void dialog_window::accept() { command_(IDOK); }

void dialog_window::reject() { command_(IDCANCEL); }

void dialog_window::contextMenuEvent(QContextMenuEvent* event) {
  if (menu_items_.empty()) {
    event->ignore();
    return;
  }
  QMenu menu(this);
  for (const menu_item& item : menu_items_) menu.addAction(QString::fromStdString(item.text));
  const QAction* chosen = menu.exec(event->globalPos());
  // The handler runs once the menu is closed, as a menu command does.
  const auto actions = menu.actions();
  // Actions were added in the order of menu_items_, so the index of one is the index of the other.
  // A dismissed menu gives null and runs nothing.
  for (qsizetype i = 0; chosen != nullptr && i < actions.size(); ++i) {
    if (actions[i] == chosen) {
      // A copy, so the handler may replace the menu items while it runs.
      const std::function<void()> handler = menu_items_[static_cast<std::size_t>(i)].handler;
      if (handler) handler();
    }
  }
}

}  // namespace dlg
