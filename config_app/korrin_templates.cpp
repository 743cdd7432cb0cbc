/*
 * Describes the program's three dialogs as constant data: texts, control ids, styles and
 * rectangles. Each function builds its template on the first call and then returns the same
 * object, so callers may keep the reference. Behaviour is not set here; code that handles a dialog
 * meets its controls through the ids, which must therefore match the header.
 */
#include "config_app/korrin_templates.h"

#include "dialogs/template_builders.h"

using dlg::button;
using dlg::control_kind;
using dlg::default_button;
using dlg::dialog_template;
using dlg::edit;
using dlg::IDC_STATIC;
using dlg::label;
namespace ctl = dlg::ctl;

const dialog_template& about_template() {
  static const dialog_template about =
      dlg::about_box(IDD_ABOUTBOX, IDR_MAINFRAME, "About IP-Quillon", "IP-Quillon Version 2.40");
  return about;
}

const dialog_template& setup_template() {
  // Rectangles are x, y, width, height. The four naming buttons must stay together, with the group
  // style on the first alone: it opens the group that makes them exclude one another. The group
  // box is just a frame drawn round them, from y 98 to 165, while the last button ends at 156; a
  // fifth button at the same 12-unit step would need a taller frame.
  static const dialog_template setup{
      IDD_SETUP,
      "IP-Quillon Setup   Version 2.60",
      {0, 0, 171, 190},
      "MS Sans Serif",
      8,
      {
          default_button(dlg::IDOK, "OK", {114, 7, 50, 14}),
          button(dlg::IDCANCEL, "Cancel", {114, 30, 50, 14}),
          button(dlg::ID_HELP, "&Help", {114, 76, 50, 14}),
          edit(IDC_MAX_HOPS, {25, 32, 40, 14}),
          edit(IDC_PORT_BASE, {25, 68, 40, 14}),
          {IDC_NAMING_SERIAL, control_kind::radio_button, "based on Serial Numbers", {37, 110, 93, 10},
           ctl::tab_stop | ctl::group},
          {IDC_NAMING_ADDRESS, control_kind::radio_button, "based on IP Address", {37, 122, 79, 10}, 0},
          {IDC_NAMING_DNS, control_kind::radio_button, "based on DNS Name", {37, 134, 81, 10}, 0},
          {IDC_NAMING_UNIT, control_kind::radio_button, "based on unit name", {37, 146, 75, 10}, 0},
          button(IDC_PRINTERS, "Printers ...", {114, 53, 50, 14}),
          label("Max Hops for Search", {24, 16, 64, 8}),
          label("IP Port Base", {24, 57, 38, 8}),
          {IDC_STATIC, control_kind::group_box, "Printer Names", {24, 98, 124, 67}, 0},
      }};
  return setup;
}

const dialog_template& printers_template() {
  // The list order is the tab order, so the printer list comes between Delete and Find although
  // those buttons stand in one column. The buttons are 14 high and 16 apart, from y 7 to 133,
  // clear of the list at 150. The access keys K, N, A, D, F, C, S and P are all different: Cancel
  // uses N because Clear has C. The number style on the address fields limits what is typed, not
  // its range, so 999 still has to be refused elsewhere.
  static const dialog_template printers{
      IDD_PRINTERS,
      "Printers ...",
      {0, 0, 387, 263},
      "MS Sans Serif",
      8,
      {
          edit(IDC_OCTET1, {67, 13, 31, 16}, ctl::number_only),
          edit(IDC_OCTET2, {105, 13, 31, 16}, ctl::number_only),
          edit(IDC_OCTET3, {143, 13, 31, 16}, ctl::number_only),
          edit(IDC_OCTET4, {181, 13, 31, 16}, ctl::number_only),
          edit(IDC_NAME, {67, 42, 107, 15}),
          edit(IDC_PORT, {67, 70, 46, 15}),
          edit(IDC_DESCRIPTION, {67, 98, 171, 15}),
          default_button(dlg::IDOK, "O&K", {308, 7, 50, 14}),
          button(dlg::IDCANCEL, "Ca&ncel", {308, 23, 50, 14}),
          button(IDC_ADD, "&Add", {308, 39, 50, 14}),
          button(IDC_DELETE, "&Delete", {308, 55, 50, 14}),
          {IDC_PRINTER_LIST, control_kind::list_control, "", {30, 150, 327, 96}, ctl::tab_stop},
          label("IP Address:", {21, 14, 38, 11}),
          label("Name:", {21, 44, 44, 9}),
          label("Description:", {21, 100, 40, 10}),
          label("Port:", {21, 72, 36, 9}),
          label("Available Printers:", {22, 130, 57, 8}),
          button(IDC_FIND, "&Find Printers", {308, 71, 50, 14}),
          button(IDC_CLEAR, "&Clear", {308, 87, 50, 14}),
          button(IDC_SELECT, "&Select", {308, 103, 50, 14}),
          button(IDC_PERMANENT, "&Permanent", {308, 119, 50, 14}),
      }};
  return printers;
}
