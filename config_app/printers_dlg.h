// The Printers dialog of Korrin: the printer list file shown as a list, one
// row per printer (name, address, port, description, flags "SMP": selected,
// added by hand, permanent; a blank where a flag is off), with the buttons
// that add, find, delete, clear, select and make printers permanent, and OK,
// which writes the list back to the file.
//
// GUI thread only.
#pragma once

#include <string>

#include "config_app/korrin_state.h"
#include "dialogs/cdialog.h"
#include "dialogs/data_exchange.h"
#include "dialogs/list_control.h"

class CPrintersDlg : public dlg::CDialog {
 public:
  explicit CPrintersDlg(dlg::CDialog* parent = nullptr);

  BOOL OnInitDialog() override;
  void DoDataExchange(dlg::CDataExchange& dx) override;
  // Writes the list file, then closes when the fields are valid.
  void OnOK() override;
  // Refused during the first setup.
  void OnCancel() override;

  void OnAdd();
  void OnDelete();
  void OnFindPrinters();
  void OnClear();
  void OnSelect();
  void OnPermanent();

  // The folder of the list file, found when the dialog opens.
  std::string m_config_directory;
  std::string m_name;
  int m_port = 10001;
  std::string m_description;
  std::string m_octet1;
  std::string m_octet2;
  std::string m_octet3;
  std::string m_octet4;
  // Rows whose flags start with "S".
  int m_selected_count = 0;
  dlg::list_control m_list;

 private:
  // Fills the list from the list file; false when the file could not be
  // opened or is of another version (the user has been told).
  bool load_list_file();
  // Replaces the list file with the rows; false, after a message box with
  // the cause, when it could not (the old file is then as it was).
  bool save_list_file();
  std::string list_path() const;
  bool listed_exactly(const std::string& name) const;
  bool listed_ignoring_case(const std::string& name) const;
  std::string flags_of(int row) const;
  void append_row(const std::string& name, const std::string& address, const std::string& port,
                  const std::string& description, const std::string& flags);
  int box(const std::string& text, unsigned style);

  // Whether the list shown came from the file as it is on disk; when not,
  // OK asks before it replaces the file.
  bool m_file_loaded = false;
  // Whether an OK failed to save the list: Cancel then closes even during
  // the first setup.
  bool m_save_failed = false;
};
