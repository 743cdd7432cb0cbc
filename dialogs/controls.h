// Builds a template's controls as child widgets of a dialog window, each at
// its place in pixels, and gives controls their window text the way the
// system does ('&' kept in the text, shown as a mnemonic).
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <string>
#include <vector>

#include "dialogs/dialog_template.h"
#include "dialogs/dialog_units.h"

namespace dlg {

struct built_control {
  const control_template* source;
  QWidget* widget;
};

// Creates the controls in template order (later ones above earlier ones),
// makes the radio buttons of each group (from a control with the group flag
// to the next) exclusive, and chains the controls with the tab-stop flag in
// template order for Tab.
std::vector<built_control> build_controls(QWidget& window, const dialog_template& tmpl, base_units units);

// The text a static control shows for a window text: '&' mnemonics dropped,
// "&&" shown as '&'.
QString shown_text(const std::string& text);

// One-line edits: at most `chars` characters can be typed (0: no limit); a
// longer text the program sets, or already there, is not cut.
void set_edit_limit(QLineEdit& edit, int chars);
int edit_limit(const QLineEdit& edit);

std::string control_text(control_kind kind, const QWidget& widget);
void set_control_text(control_kind kind, QWidget& widget, const std::string& text);

}  // namespace dlg
