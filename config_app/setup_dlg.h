// The Setup dialog: the configuration program's main window. It edits the
// search settings "Max Hops", "Port Base" and "Naming Mode", opens the
// Printers dialog (and forces it open while the first run has not confirmed
// a printer list), and owns the About box.
//
// GUI thread only.
#pragma once

#include <string>

#include "dialogs/cdialog.h"
#include "dialogs/data_exchange.h"

// The naming mode the dialog last showed or stored; 1 at program start.
extern int saved_naming_mode;

// The text's value when it is not empty and only decimal digits, else -1.
int parse_decimal_field(const std::string& text);

class CConfigSetupDlg : public dlg::CDialog {
 public:
  CConfigSetupDlg();

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void DoDataExchange(dlg::data_exchange& dx) override;

  std::string hops_text;
  std::string port_text;
  int naming_choice = -1;

 private:
  void check_and_store(dlg::data_exchange& dx);
};
