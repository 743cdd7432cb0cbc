/*
 * Lets the user edit the printer list file as rows of a list control. OnInitDialog finds the
 * folder and load_list_file turns the file's lines into rows. The buttons then change those rows,
 * and OnOK writes them back through save_list_file. While the dialog is open the rows are the only
 * copy of the edited list, and m_selected_count has to be kept in step by each method that adds,
 * removes or re-flags a row. The global korrin supplies the printers found by the search and the
 * first-run mark, which decides whether Cancel may close the dialog.
 */
#include "config_app/printers_dlg.h"

#include <arpa/inet.h>
#include <strings.h>

#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/dotted_address.h"
#include "common/list_file.h"
#include "config_app/korrin_strings.h"
#include "config_app/korrin_templates.h"
#include "config_app/local_printers.h"
#include "config_app/printer_list_merge.h"
#include "dialogs/wait_cursor.h"
#include "platform/drives.h"
#include "platform/machine.h"
#include "platform/spooler.h"
#include "platform/text_file.h"
#include "platform/version.h"

namespace {

constexpr int COLUMN_COUNT = 5;
constexpr int FLAGS_COLUMN = 4;
constexpr int DESCRIPTION_PREFIX = 20;  // where a "vendor:" prefix may end

constexpr const char* COLUMN_HEADINGS[COLUMN_COUNT] = {
    "    Unit Name   ", "       Unit IP         ", "   Port Number ", "   Description                ",
    "   Flags    ",
};

constexpr const char* TOO_MANY_TO_ADD =
    "No more than 30 printers may be selected!\nPlease de-select one of the selected printers first.";
constexpr const char* TOO_MANY_TO_SELECT = "No more than 30 printers may be selected!";
constexpr const char* REPLACE_UNREAD_FILE = "The printer list file could not be read. Replace it with the list shown?";
constexpr const char* RESTART_WINDOWS = "For changes to take affect, restart Windows.";
constexpr const char* OK_REQUIRED = "You Must Hit OK to accept the printer setup!";

// Enter in a field would press the default button (OK, which saves and
// closes); in this dialog it does nothing.
class enter_swallower : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Key_Return is the main key and Key_Enter the one on the keypad. Returning true ends the
      // event here, so neither the widget nor the dialog sees it.
      if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

std::string trim_blanks(const std::string& text) {
  const auto begin = text.find_first_not_of(' ');
  // Text of blanks alone gives an empty string. Without this test substr would be called with npos
  // and throw.
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(' ');
  return text.substr(begin, end - begin + 1);
}

// A field as the list shows it: without the blanks around it, and without
// a "label:" in front.
std::string field_value(const std::string& field) {
  // The trimming comes before the cut, and only the first colon counts: " HP: LaserJet:4 " becomes
  // " LaserJet:4", with the blank after the label still there.
  std::string value = trim_blanks(field);
  if (const auto colon = value.find(':'); colon != std::string::npos) value.erase(0, colon + 1);
  return value;
}

// An octet as typed: decimal digits with a value from `lowest` to 255.
bool octet_valid(const std::string& text, int lowest) {
  // Three digits at most keep the value below 1000, so the sum cannot overflow. Leading zeros are
  // accepted: "010" counts as 10.
  if (text.empty() || text.size() > 3) return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= lowest && value <= 255;
}

// The flags padded with blanks to their three positions.
std::string full_flags(std::string flags) {
  if (flags.size() < FLAGS_LENGTH) flags.resize(FLAGS_LENGTH, ' ');
  return flags;
}

// A fixed text field of a printer record, up to its first zero.
std::string record_text(const char* field, std::size_t size) { return std::string(field, ::strnlen(field, size)); }

}  // namespace

CPrintersDlg::CPrintersDlg(dlg::CDialog* parent) : dlg::CDialog(printers_template(), parent) {
  on_command(IDC_ADD, [this] { OnAdd(); });
  on_command(IDC_DELETE, [this] { OnDelete(); });
  on_command(IDC_FIND, [this] { OnFindPrinters(); });
  on_command(IDC_CLEAR, [this] { OnClear(); });
  on_command(IDC_SELECT, [this] { OnSelect(); });
  on_command(IDC_PERMANENT, [this] { OnPermanent(); });
}

void CPrintersDlg::DoDataExchange(dlg::CDataExchange& dx) {
  dlg::CDialog::DoDataExchange(dx);
  dlg::DDX_Text(dx, IDC_NAME, m_name);
  dlg::DDX_Text(dx, IDC_PORT, m_port);
  // The port's range is checked here, but the octets are only held to three characters. Their
  // values are judged by octet_valid in OnAdd, so an unfinished address does not fail the
  // exchange.
  dlg::DDV_MinMaxInt(dx, m_port, 1024, 65535);
  dlg::DDX_Text(dx, IDC_DESCRIPTION, m_description);
  dlg::DDX_Text(dx, IDC_OCTET1, m_octet1);
  dlg::DDV_MaxChars(dx, m_octet1, 3);
  dlg::DDX_Text(dx, IDC_OCTET2, m_octet2);
  dlg::DDV_MaxChars(dx, m_octet2, 3);
  dlg::DDX_Text(dx, IDC_OCTET3, m_octet3);
  dlg::DDV_MaxChars(dx, m_octet3, 3);
  dlg::DDX_Text(dx, IDC_OCTET4, m_octet4);
  dlg::DDV_MaxChars(dx, m_octet4, 3);
}

BOOL CPrintersDlg::OnInitDialog() {
  dlg::CDialog::OnInitDialog();
  // load_list_file counts upwards from here, so the reset has to come before it.
  m_selected_count = 0;

  set_tooltip(dlg::IDOK, "Save changes");
  set_tooltip(IDC_CLEAR, "Clear all non-permanent printers from list");
  set_tooltip(dlg::IDCANCEL, "Exit w/out saving changes");
  set_tooltip(IDC_ADD, "Manually add printer");
  set_tooltip(IDC_FIND, "Search network for printers");
  set_tooltip(IDC_DELETE, "Remove a printer from list");
  set_tooltip(IDC_SELECT, "Toggle active status of printer");
  set_tooltip(IDC_PERMANENT, "Toggle permanent status of printer");

  // Enter does nothing anywhere in the dialog: not in a field, not on a
  // button that has the focus, not as the default button's key.
  auto* swallower = new enter_swallower(window());
  // A key press goes to the focused widget first, so a filter on the window alone would come too
  // late. The controls must already exist when findChildren runs, hence the place after the base
  // class's OnInitDialog. The window is the filter's parent and deletes it.
  window()->installEventFilter(swallower);
  for (QWidget* part : window()->findChildren<QWidget*>()) part->installEventFilter(swallower);

  // Has to be set before load_list_file, which builds its path from it. It is not read again, so
  // OK writes to the folder the list was loaded from.
  m_config_directory = config_directory();

  m_list = list(IDC_PRINTER_LIST);
  for (int column = 0; column < COLUMN_COUNT; ++column) {
    m_list.InsertColumn(column, COLUMN_HEADINGS[column], dlg::LVCFMT_LEFT, GetTextExtent(COLUMN_HEADINGS[column]));
  }
  m_list.DeleteAllItems();
  m_file_loaded = load_list_file();
  return TRUE;
}

bool CPrintersDlg::load_list_file() {
  {
    // A missing file is made, empty; appending never cuts an existing one.
    plat::text_file made;
    if (made.open(list_path(), plat::text_file::mode::append)) made.close();
  }
  list_file_reader file(m_config_directory, nullptr);
  if (!file.is_open()) {
    box(korrin_strings().format(IDS_OPEN_FILE_FAILED, file.path()), plat::MB_OK);
    return false;
  }
  std::string line;
  // A file without even a version line, such as the one just made, counts as read, so OK will not
  // ask before replacing it.
  if (!file.read_version_line(line)) return true;
  if (!is_version_line(line)) {
    box(korrin_strings().load(IDS_INCOMPATIBLE_LIST_FILE), plat::MB_OK);
    return false;
  }
  while (file.read_line(line)) {
    // Such a line gets no row, and since only rows are saved, it is not written back.
    if (line.find('$') == std::string::npos) continue;
    const int row = m_list.InsertItem(m_list.GetItemCount(), "");
    const std::vector<std::string> fields = cut_fields(line);
    for (int k = 0; k < COLUMN_COUNT && k < static_cast<int>(fields.size()); ++k) {
      std::string value = field_value(fields[static_cast<std::size_t>(k)]);
      if (k == FLAGS_COLUMN) {
        // The file marks an unset flag with '#' because a leading blank would be trimmed and shift
        // the others. "#MP" becomes " MP" only now, after field_value has trimmed it.
        for (std::size_t i = 0; i < FLAGS_LENGTH && i < value.size(); ++i) {
          if (value[i] == '#') value[i] = ' ';
        }
        // Only a capital S counts. The limit of 30 is not applied to what the file already holds,
        // so the count may start above it.
        if (!value.empty() && value[0] == 'S') ++m_selected_count;
        if (value.size() > FLAGS_LENGTH) value.resize(FLAGS_LENGTH);
      }
      m_list.SetItemText(row, k, value);
    }
  }
  return true;
}

bool CPrintersDlg::save_list_file() {
  std::string lines;
  for (int row = 0; row < m_list.GetItemCount(); ++row) {
    // The lines are collected in memory first, so the file is handed its whole new content in one
    // call.
    lines += format_line({m_list.GetItemText(row, 0), m_list.GetItemText(row, 1), m_list.GetItemText(row, 2),
                          m_list.GetItemText(row, 3), flags_of(row)},
                         line_ending::blank_and_feed);
  }
  const list_write_result result = write_list_file(list_path(), lines);
  if (!result.ok()) box(list_write_message(result, list_path()), plat::MB_OK);
  return result.ok();
}

std::string CPrintersDlg::list_path() const { return plat::path_join(m_config_directory, LIST_FILE_NAME); }

void CPrintersDlg::OnOK() {
  // Asked only when loading failed and there is a file to lose. The second button, No, is the
  // default.
  if (!m_file_loaded && plat::path_exists(list_path()) &&
      box(REPLACE_UNREAD_FILE, plat::MB_YESNO | plat::MB_ICONEXCLAMATION | plat::MB_DEFBUTTON2) != plat::IDYES) {
    return;
  }
  if (!save_list_file()) {
    m_save_failed = true;
    return;
  }
  // From here on the file matches the rows. The base class's OnOK may still refuse an invalid
  // field and leave the dialog open, but the list is saved and the first run is over by then.
  m_file_loaded = true;
  korrin.first_run = 0;
  if (plat::platform_id() == plat::VER_PLATFORM_WIN32_NT) box(RESTART_WINDOWS, plat::MB_OK | plat::MB_ICONEXCLAMATION);
  dlg::CDialog::OnOK();
}

void CPrintersDlg::OnCancel() {
  // Once the list could not be saved, OK cannot end the first setup: the
  // user may leave.
  if (korrin.first_run == 1 && !m_save_failed) {
    box(OK_REQUIRED, plat::MB_OK | plat::MB_ICONSTOP);
    return;
  }
  dlg::CDialog::OnCancel();
}

void CPrintersDlg::OnAdd() {
  // An added printer is selected from the start, so the limit is checked before the fields are
  // even read.
  if (m_selected_count >= SELECTED_PRINTERS_MAX) {
    box(TOO_MANY_TO_ADD, plat::MB_OK | plat::MB_ICONSTOP);
    return;
  }
  if (UpdateData(TRUE) == FALSE) return;
  if (!octet_valid(m_octet1, 1) || !octet_valid(m_octet2, 0) || !octet_valid(m_octet3, 0) ||
      !octet_valid(m_octet4, 0)) {
    box(korrin_strings().load(IDS_OCTET_RANGE), plat::MB_OK);
    return;
  }
  m_name = trim_blanks(m_name);
  // Only what the list file can hold and give back as it was typed.
  int refusal = 0;
  // The name is trimmed by now, so a blank found here lies inside it. '$' and tab would split the
  // field when the file is read, and field_value would cut everything up to a ':'.
  if (m_name.find(' ') != std::string::npos) {
    refusal = IDS_NAME_HAS_BLANK;
  } else if (m_name.empty()) {
    refusal = IDS_NO_UNIT_NAME;
  } else if (holds_separator(m_name) || m_name.find(':') != std::string::npos) {
    refusal = IDS_NAME_HAS_SEPARATOR;
  } else if (m_name.size() > PRINTER_NAME_MAX) {
    refusal = IDS_NAME_TOO_LONG;
  } else if (listed_exactly(m_name)) {
    refusal = IDS_UNIT_ALREADY_LISTED;
  }
  if (refusal != 0) {
    box(korrin_strings().load(refusal), plat::MB_OK);
    GotoDlgCtrl(GetDlgItem(IDC_NAME));
    return;
  }
  if (holds_separator(m_description)) {
    refusal = IDS_DESCRIPTION_HAS_SEPARATOR;
  } else if (m_description.size() > LIST_DESCRIPTION_MAX) {
    refusal = IDS_DESCRIPTION_TOO_LONG;
  }
  if (refusal != 0) {
    box(korrin_strings().load(refusal), plat::MB_OK);
    GotoDlgCtrl(GetDlgItem(IDC_DESCRIPTION));
    return;
  }
  append_row(m_name, m_octet1 + "." + m_octet2 + "." + m_octet3 + "." + m_octet4, std::to_string(m_port),
             m_description, "SMP");
  ++m_selected_count;
}

void CPrintersDlg::OnDelete() {
  const std::vector<local_printer> printers = local_printers();
  int row = m_list.GetNextItem(-1, dlg::LVNI_SELECTED);
  while (row >= 0) {
    const std::string port = m_list.GetItemText(row, 0);
    bool kept = false;
    for (const local_printer& printer : printers) {
      if (printer.port != port) continue;
      char question[512];
      std::snprintf(question, sizeof question,
                    "%s is connected to windows.\n\nDo you want to delete this windows printer and remove it from "
                    "the list?",
                    printer.name.c_str());
      if (box(question, plat::MB_OKCANCEL) != plat::IDOK) {
        // The remaining Windows printers on this port are still asked about. One refusal is enough
        // to keep the row, even if another printer is deleted.
        kept = true;
        continue;
      }
      plat::spool_handle handle = 0;
      if (plat::open_printer(printer.name.c_str(), &handle, nullptr)) {
        plat::delete_printer(handle);
        plat::close_printer(handle);
      }
    }
    if (kept) {
      row = m_list.GetNextItem(row, dlg::LVNI_SELECTED);
      continue;
    }
    // The flags must be read before DeleteItem, because afterwards the same index names the next
    // row.
    if (flags_of(row).starts_with('S')) --m_selected_count;
    m_list.DeleteItem(row);
    // The rows below have moved up by one.
    row = m_list.GetNextItem(row - 1, dlg::LVNI_SELECTED);
  }
}

void CPrintersDlg::OnFindPrinters() {
  dlg::wait_cursor waiting;
  // The search is throttled: soon after an earlier call no new one is made, and the loop works on
  // the printers korrin already holds.
  update_printer_list();
  for (int i = 0; i < korrin.printer_count; ++i) {
    const printer_record& printer = korrin.printer_list[i];
    const std::string name = record_text(printer.name, sizeof printer.name);
    // The rows appended by this loop are compared too, so of two found names that differ only in
    // case the first one wins.
    if (name.empty() || listed_ignoring_case(name)) continue;
    std::string description = record_text(printer.description, sizeof printer.description);
    // A colon at index 0 to 19 ends a prefix: "10005:Laser" becomes "Laser". At index 20 or later
    // it is part of the description and stays.
    for (std::size_t at = 0; at < DESCRIPTION_PREFIX && at < description.size(); ++at) {
      if (description[at] == ':') {
        description.erase(0, at + 1);
        break;
      }
    }
    append_row(name, dotted_address(printer.address), std::to_string(static_cast<unsigned>(ntohs(printer.port))),
               description, "   ");
  }
}

void CPrintersDlg::OnClear() {
  // Runs from the last row to the first, so a deletion does not move the rows still to be looked
  // at.
  for (int row = m_list.GetItemCount() - 1; row >= 0; --row) {
    const std::string flags = flags_of(row);
    // The length is tested first, since a line with flags "S" leaves a cell of one character.
    if (flags.size() >= FLAGS_LENGTH && flags[2] == 'P') continue;
    if (flags.starts_with('S')) --m_selected_count;
    m_list.DeleteItem(row);
  }
}

void CPrintersDlg::OnSelect() {
  for (const int row : m_list.selected_items()) {
    std::string flags = full_flags(flags_of(row));
    if (flags[0] == 'S') {
      flags[0] = ' ';
      --m_selected_count;
    } else if (m_selected_count >= SELECTED_PRINTERS_MAX) {
      box(TOO_MANY_TO_SELECT, plat::MB_OK | plat::MB_ICONSTOP);
      // Goes on with the next row instead of stopping: a later row may be one that gets
      // de-selected and frees a place. Each refused row brings its own box.
      continue;
    } else {
      flags[0] = 'S';
      ++m_selected_count;
    }
    m_list.SetItemText(row, FLAGS_COLUMN, flags);
  }
}

void CPrintersDlg::OnPermanent() {
  for (const int row : m_list.selected_items()) {
    std::string flags = full_flags(flags_of(row));
    // The first two positions are cleaned of anything but their own letters, so "MSz" becomes "
    // P". An S stays where it is, so the count does not change.
    if (flags[0] != 'S') flags[0] = ' ';
    if (flags[1] != 'M') flags[1] = ' ';
    flags[2] = flags[2] == 'P' ? ' ' : 'P';
    m_list.SetItemText(row, FLAGS_COLUMN, flags);
  }
}

bool CPrintersDlg::listed_exactly(const std::string& name) const {
  for (int row = 0; row < m_list.GetItemCount(); ++row) {
    if (m_list.GetItemText(row, 0) == name) return true;
  }
  return false;
}

bool CPrintersDlg::listed_ignoring_case(const std::string& name) const {
  for (int row = 0; row < m_list.GetItemCount(); ++row) {
    if (::strcasecmp(m_list.GetItemText(row, 0).c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

std::string CPrintersDlg::flags_of(int row) const { return m_list.GetItemText(row, FLAGS_COLUMN); }

// Does not touch m_selected_count: a caller that passes flags starting with S has to raise it.
void CPrintersDlg::append_row(const std::string& name, const std::string& address, const std::string& port,
                              const std::string& description, const std::string& flags) {
  const int row = m_list.InsertItem(m_list.GetItemCount(), name);
  m_list.SetItemText(row, FLAGS_COLUMN, flags);
  m_list.SetItemText(row, 1, address);
  m_list.SetItemText(row, 2, port);
  m_list.SetItemText(row, 3, description);
}

int CPrintersDlg::box(const std::string& text, unsigned style) { return MessageBox(text, KORRIN_TITLE, style); }
