// The unit access program's Setup dialog ("KAV Setup"): the hop limit of
// the IP search and which searches run, stored under the program's own key.
// Owns the About box.
//
// GUI thread only.
#pragma once

#include <string>

#include "dialogs/cdialog.h"
#include "dialogs/data_exchange.h"

class CSetupDlg : public dlg::CDialog {
 public:
  CSetupDlg();

  BOOL OnInitDialog() override;
  void OnOK() override;
  void DoDataExchange(dlg::data_exchange& dx) override;

  std::string hops_text;
  int ip_search = 1;
  int ipx_search = 1;

 private:
  void enable_hops();
};

// The About box ("About Vantor"): icon, version and OK.
class CAboutDlg : public dlg::CDialog {
 public:
  CAboutDlg();
};

// The box shown while the start-up search runs: no title, one line of text.
class CSearchingDlg : public dlg::CDialog {
 public:
  CSearchingDlg();
};
