/*
 * Describes the program's three dialogs as data. Each template is built on the first call of its
 * function, and later calls return a reference to the same object.
 */
#include "access_app/discover_templates.h"

#include "dialogs/template_builders.h"

using dlg::dialog_template;

const dialog_template& kav_about_template() {
  static const dialog_template about = dlg::about_box(IDD_KAV_ABOUT, IDR_KAV_ICON, "About Vantor", "KAV Version 3.7");
  return about;
}

const dialog_template& kav_setup_template() {
  // Rectangles are x, y, width and height: the buttons start at 129 and are 50 wide, so they end
  // at 179, 7 units inside the width of 186. Moving an entry in the list changes the tab order.
  static const dialog_template setup{
      IDD_KAV_SETUP,
      "KAV Setup",
      {0, 0, 186, 95},
      "MS Sans Serif",
      8,
      {
          dlg::default_button(dlg::IDOK, "OK", {129, 7, 50, 14}),
          dlg::button(dlg::IDCANCEL, "Cancel", {129, 24, 50, 14}),
          dlg::button(dlg::ID_HELP, "&Help", {129, 41, 50, 14}),
          dlg::label("Max Hops for IP Search", {10, 10, 90, 8}),
          dlg::edit(IDC_HOPS, {10, 21, 40, 13}),
          dlg::check_box(IDC_IPX_SEARCH, "Search for IPX based printers", {10, 46, 113, 10}),
          dlg::check_box(IDC_IP_SEARCH, "Search for IP based printers", {10, 62, 113, 10}),
      }};
  return setup;
}

const dialog_template& kav_searching_template() {
  // The box has a label and no button, so the code that opens it must also take it down, as
  // normal_run does with DestroyWindow.
  static const dialog_template searching{IDD_KAV_SEARCHING,
                                         "",
                                         {0, 0, 170, 30},
                                         "MS Sans Serif",
                                         8,
                                         {
                                             dlg::label("Searching for network printers .... ", {10, 11, 150, 8}),
                                         }};
  return searching;
}
