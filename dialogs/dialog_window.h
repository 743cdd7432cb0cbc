// The top-level window of a dialog: a fixed-size QDialog that turns what the
// user does into commands for its owner (Escape and the close button into
// IDCANCEL, F1 into ID_HELP) and offers the owner's extra items in its
// context menu.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dlg {

class dialog_window final : public QDialog {
 public:
  struct menu_item {
    std::string text;
    std::function<void()> handler;
  };

  dialog_window(QWidget* parent, std::function<void(int)> command);

  void set_menu_items(std::vector<menu_item> items) { menu_items_ = std::move(items); }

  void accept() override;
  void reject() override;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  std::function<void(int)> command_;
  std::vector<menu_item> menu_items_;
};

}  // namespace dlg
