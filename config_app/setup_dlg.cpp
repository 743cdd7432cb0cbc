/*
 * Runs a setup dialog that edits three registry settings: a hop limit, a base port and a naming
 * mode. Opening the dialog reads the stored values, with defaults for unusable ones, into member
 * fields and then the controls. The same exchange routine serves saving, where it validates the
 * fields before writing them back. The naming mode last loaded or saved is kept in a global, so
 * that a change can be detected and the printer list reset.
 */
#include "config_app/setup_dlg.h"

#include <cstdio>
#include <cstdlib>

#include "common/settings_store.h"
#include "config_app/about_dlg.h"
#include "config_app/korrin_icon.h"
#include "config_app/korrin_strings.h"
#include "config_app/korrin_templates.h"
#include "config_app/printer_list_merge.h"
#include "config_app/printers_dlg.h"
#include "dialogs/application.h"

int saved_naming_mode = 1;

namespace {

constexpr int SETTING_BUFFER = 40;

// The stored text, or `fallback` when it cannot be read or its number lies
// outside [low, high].
std::string setting_text(const char* name, const char* fallback, int low, int high) {
  char text[SETTING_BUFFER];
  if (kiv_get_registry_string(QLX_KEY, name, text, sizeof text) != 0) return fallback;
  const int value = std::atoi(text);
  return value < low || value > high ? fallback : text;
}

void store(const char* name, const std::string& text) {
  // The extra one counts the terminating null as part of the stored data.
  kiv_set_registry_string(QLX_KEY, name, text.c_str(), static_cast<int>(text.size() + 1));
}

void open_printers_dialog() {
  CPrintersDlg printers;
  printers.DoModal();
}

}  // namespace

int parse_decimal_field(const std::string& text) {
  // Nine digits at most keeps the value within a 32-bit int, so atoi cannot overflow. Signs and
  // spaces are refused too, and -1 falls below both ranges the caller tests.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::atoi(text.c_str());
}

CConfigSetupDlg::CConfigSetupDlg() : CDialog(setup_template()) {
  on_command(IDC_PRINTERS, open_printers_dialog);
}

BOOL CConfigSetupDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  set_tooltip(dlg::IDOK, "Save changes");
  set_tooltip(dlg::IDCANCEL, "Exit w/out saving changes");
  set_tooltip(dlg::ID_HELP, "Display help");
  set_tooltip(IDC_PRINTERS, "Modify printer list");
  if (const std::string about = korrin_strings().load(IDS_ABOUTBOX); !about.empty()) {
    add_about_item(about, [] {
      CConfigAboutDlg box;
      box.DoModal();
    });
  }
  SetIcon(korrin_icon());
  hops_text = setting_text("Max Hops", "2", 0, 15);
  port_text = setting_text("Port Base", "10000", 1024, 65535);
  char mode[SETTING_BUFFER];
  naming_choice = kiv_get_registry_string(QLX_KEY, "Naming Mode", mode, sizeof mode) == 0 ? std::atoi(mode) : 1;
  if (naming_choice < 0 || naming_choice > 3) naming_choice = 1;
  // Baseline for the comparison made on saving; it must hold the corrected mode, not the raw
  // registry value.
  saved_naming_mode = naming_choice;
  UpdateData(FALSE);
  return TRUE;
}

void CConfigSetupDlg::DoDataExchange(dlg::data_exchange& dx) {
  dlg::DDX_Text(dx, IDC_MAX_HOPS, hops_text);
  dlg::DDV_MaxChars(dx, hops_text, 2);
  dlg::DDX_Text(dx, IDC_PORT_BASE, port_text);
  dlg::DDV_MaxChars(dx, port_text, 5);
  dlg::DDX_Radio(dx, IDC_NAMING_SERIAL, naming_choice);
  if (dx.m_bSaveAndValidate) check_and_store(dx);
}

void CConfigSetupDlg::check_and_store(dlg::data_exchange& dx) {
  const int hops = parse_decimal_field(hops_text);
  const int port = parse_decimal_field(port_text);
  // Both checks come before the first store, so hops "12" with port "80" writes neither. This
  // depends on Fail() not returning.
  if (hops < 0 || hops > 15) {
    dx.PrepareEditCtrl(IDC_MAX_HOPS);
    dlg::AfxMessageBox(korrin_strings().load(IDS_HOPS_RANGE));
    dx.Fail();
  }
  if (port < 1024 || port > 65535) {
    dx.PrepareEditCtrl(IDC_PORT_BASE);
    dlg::AfxMessageBox(korrin_strings().load(IDS_PORT_RANGE));
    dx.Fail();
  }
  store("Max Hops", hops_text);
  store("Port Base", port_text);
  store("Naming Mode", std::to_string(naming_choice));
  // An unchanged mode leaves the printer list alone.
  if (naming_choice != saved_naming_mode) {
    saved_naming_mode = naming_choice;
    if (reset_printer_list()) dlg::AfxMessageBox(korrin_strings().load(IDS_REBOOT));
  }
}

void CConfigSetupDlg::OnOK() {
  if (korrin.first_run == 1) open_printers_dialog();
  CDialog::OnOK();
}

void CConfigSetupDlg::OnCancel() {
  if (korrin.first_run == 1) open_printers_dialog();
  CDialog::OnCancel();
}
