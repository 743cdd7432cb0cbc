#include "access_app/discover_templates.h"

using dlg::control_kind;
using dlg::control_template;
using dlg::dialog_template;
using dlg::IDC_STATIC;
namespace ctl = dlg::ctl;

namespace {

constexpr unsigned TAB = ctl::tab_stop;

control_template label(const char* text, dlg::dialog_rect rect, unsigned flags = 0) {
  return {IDC_STATIC, control_kind::static_text, text, rect, flags};
}

}  // namespace

const dialog_template& kav_about_template() {
  static const dialog_template about{IDD_KAV_ABOUT,
                                     "About Vantor",
                                     {0, 0, 217, 55},
                                     "MS Sans Serif",
                                     8,
                                     {
                                         {IDR_KAV_ICON, control_kind::icon, "", {11, 17, 20, 20}, 0},
                                         label("KAV Version 3.7", {40, 10, 119, 8}),
                                         {dlg::IDOK, control_kind::default_push_button, "OK", {178, 7, 32, 14}, TAB},
                                     }};
  return about;
}

const dialog_template& kav_setup_template() {
  static const dialog_template setup{
      IDD_KAV_SETUP,
      "KAV Setup",
      {0, 0, 186, 95},
      "MS Sans Serif",
      8,
      {
          {dlg::IDOK, control_kind::default_push_button, "OK", {129, 7, 50, 14}, TAB},
          {dlg::IDCANCEL, control_kind::push_button, "Cancel", {129, 24, 50, 14}, TAB},
          {dlg::ID_HELP, control_kind::push_button, "&Help", {129, 41, 50, 14}, TAB},
          label("Max Hops for IP Search", {10, 10, 90, 8}),
          {IDC_HOPS, control_kind::edit, "", {10, 21, 40, 13}, TAB},
          {IDC_IPX_SEARCH, control_kind::check_box, "Search for IPX based printers", {10, 46, 113, 10}, TAB},
          {IDC_IP_SEARCH, control_kind::check_box, "Search for IP based printers", {10, 62, 113, 10}, TAB},
      }};
  return setup;
}

const dialog_template& kav_searching_template() {
  static const dialog_template searching{IDD_KAV_SEARCHING,
                                         "",
                                         {0, 0, 170, 30},
                                         "MS Sans Serif",
                                         8,
                                         {
                                             label("Searching for network printers .... ", {10, 11, 150, 8}),
                                         }};
  return searching;
}
