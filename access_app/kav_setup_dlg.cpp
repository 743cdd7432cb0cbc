/*
 * Moves the three settings between the store, the dialog's fields and its controls. Opening reads
 * the store into the fields, replaces an unusable hop limit and lets the base class show them. OK
 * takes the controls back into the fields, checks the hops and then writes all three.
 */
#include "access_app/kav_setup_dlg.h"

#include <QDialog>

#include "access_app/discover_icon.h"
#include "access_app/discover_strings.h"
#include "access_app/discover_templates.h"
#include "access_app/kav_settings.h"
#include "common/settings_store.h"
#include "dialogs/application.h"
#include "dialogs/dialog_item.h"

namespace {

constexpr int DIALOG_BUFFER = 100;

// Writes one setting; message 103 when that fails.
void store(const char* name, const std::string& text) {
  // The size counts the terminating null, so "Yes" is passed as 4 bytes.
  if (kiv_set_registry_string(KAV_KEY, name, text.c_str(), static_cast<int>(text.size() + 1)) != 0) {
    discover_message(IDS_REGISTRY_WRITE);
  }
}

}  // namespace

CSetupDlg::CSetupDlg() : CDialog(kav_setup_template()) {
  on_command(IDC_IP_SEARCH, [this] { enable_hops(); });
}

BOOL CSetupDlg::OnInitDialog() {
  if (const std::string about = discover_strings().load(IDS_ABOUTBOX); !about.empty()) {
    add_about_item(about, [] {
      CAboutDlg box;
      box.DoModal();
    });
  }
  SetIcon(discover_icon());
  hops_text = "2";
  char text[DIALOG_BUFFER];
  if (kiv_get_registry_string(KAV_KEY, "Discovery Max Hops", text, sizeof text) == 0) hops_text = text;
  // The text itself is kept when it is in range, so "007" is shown as stored, while "16" and
  // "letters" are shown as "2".
  if (const int hops = parse_hops(hops_text.c_str()); hops < 0 || hops > 15) hops_text = "2";
  ip_search = search_enabled("Enable IP Search", DIALOG_BUFFER) ? 1 : 0;
  ipx_search = search_enabled("Enable IPX Search", DIALOG_BUFFER) ? 1 : 0;
  CDialog::OnInitDialog();
  // This reads the check box and not `ip_search`, so it has to follow the base call that fills the
  // controls.
  enable_hops();
  return TRUE;
}

void CSetupDlg::DoDataExchange(dlg::data_exchange& dx) {
  dlg::DDX_Text(dx, IDC_HOPS, hops_text);
  dlg::DDX_Check(dx, IDC_IP_SEARCH, ip_search);
  dlg::DDX_Check(dx, IDC_IPX_SEARCH, ipx_search);
}

void CSetupDlg::enable_hops() { GetDlgItem(IDC_HOPS)->EnableWindow(IsDlgButtonChecked(IDC_IP_SEARCH)); }

void CSetupDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  int hops = parse_hops(hops_text.c_str());
  // A bad hop count stops OK only while the IP search is on. With it off the hop field is disabled
  // and could not be corrected, so 2 is stored instead. The check comes before the first write, so
  // a refused OK changes no setting.
  if (hops < 0 || hops > 15) {
    if (ip_search != 0) {
      discover_message(IDS_BAD_HOPS);
      GetDlgItem(IDC_HOPS)->SetFocus();
      return;
    }
    hops = 2;
  }
  // Writing the parsed number drops leading zeros: "007" is stored as "7".
  store("Discovery Max Hops", std::to_string(hops));
  store("Enable IP Search", ip_search != 0 ? "Yes" : "No");
  store("Enable IPX Search", ipx_search != 0 ? "Yes" : "No");
  EndDialog(dlg::IDOK);
}

CAboutDlg::CAboutDlg() : CDialog(kav_about_template()) {}

CSearchingDlg::CSearchingDlg() : CDialog(kav_searching_template()) {}
