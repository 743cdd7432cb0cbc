/*
 * Builds control and dialog descriptions by filling the template structs in field order; for a
 * control that is id, kind, text, rectangle and style flags. Texts arrive by value and are moved
 * into the result. The About box is composed from the same short forms.
 */
#include "dialogs/template_builders.h"

#include <utility>

namespace dlg {

control_template label(std::string text, dialog_rect rect) {
  return {IDC_STATIC, control_kind::static_text, std::move(text), rect, 0};
}

control_template button(int id, std::string text, dialog_rect rect) {
  return {id, control_kind::push_button, std::move(text), rect, ctl::tab_stop};
}

control_template default_button(int id, std::string text, dialog_rect rect) {
  return {id, control_kind::default_push_button, std::move(text), rect, ctl::tab_stop};
}

// The tab stop is or-ed in, so `flags` can add styles but not take it away.
control_template edit(int id, dialog_rect rect, unsigned flags) {
  return {id, control_kind::edit, "", rect, ctl::tab_stop | flags};
}

control_template check_box(int id, std::string text, dialog_rect rect) {
  return {id, control_kind::check_box, std::move(text), rect, ctl::tab_stop};
}

control_template icon(int id, dialog_rect rect) { return {id, control_kind::icon, "", rect, 0}; }

// The text spans 40 to 159 across (40 + 119), so it ends before OK at 178.
dialog_template about_box(int id, int icon_id, std::string caption, std::string text) {
  return {id,
          std::move(caption),
          {0, 0, 217, 55},
          "MS Sans Serif",
          8,
          {
              icon(icon_id, {11, 17, 20, 20}),
              label(std::move(text), {40, 10, 119, 8}),
              default_button(IDOK, "OK", {178, 7, 32, 14}),
          }};
}

}  // namespace dlg
