/*
 * Drives the Printers dialog through its real widgets, on a temporary machine with scripted
 * message boxes, a stubbed network search and a clock that stands still. A test writes the list
 * file and sets the korrin state first, then passes run() a script that types, clicks and selects
 * while the dialog is modal. When the script ends, run() copies the rows and closes a dialog that
 * is still open with STILL_OPEN. The checks then compare the copied rows, the result, the boxes
 * and the bytes of the file. Since korrin is global, the fixture resets it before and after each
 * test.
 */
#include "config_app/printers_dlg.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/dotted_address.h"
#include "common/list_file.h"
#include "common/settings_store.h"
#include "config_app/korrin_strings.h"
#include "config_app/korrin_templates.h"
#include "config_app/printer_list_merge.h"
#include "dialogs/testing/test_support.h"
#include "platform/drives.h"
#include "platform/machine.h"
#include "platform/message_box.h"
#include "platform/spooler.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/program.h"
#include "platform/testing/scripted_message_boxes.h"
#include "platform/testing/small_filesystem.h"
#include "platform/testing/temp_machine.h"
#include "platform/windows_folders.h"

namespace {

namespace fs = std::filesystem;
using dlg::testing::click;
using dlg::testing::type_into;
using row_texts = std::vector<std::string>;

// What run() returns when the script left the dialog open.
constexpr int STILL_OPEN = 4321;

// Separate copies of the dialog's texts, so a changed wording there makes these tests fail.
constexpr const char* TOO_MANY_TO_ADD =
    "No more than 30 printers may be selected!\nPlease de-select one of the selected printers first.";
constexpr const char* TOO_MANY_TO_SELECT = "No more than 30 printers may be selected!";
constexpr const char* RESTART_WINDOWS = "For changes to take affect, restart Windows.";
constexpr const char* REPLACE_UNREAD_FILE = "The printer list file could not be read. Replace it with the list shown?";

// The description is stored as given. A test that wants the port in front writes it itself, as in
// "10005:Laser".
printer_record network_printer(const char* name, const char* address, int port, const char* description) {
  printer_record p{};
  p.family = AF_INET;
  p.address = ::inet_addr(address);
  p.port = htons(static_cast<std::uint16_t>(port));
  std::snprintf(p.name, sizeof p.name, "%s", name);
  std::snprintf(p.description, sizeof p.description, "%s", description);
  return p;
}

// A list file line with the given flags as the file holds them.
std::string line(const std::string& name, const std::string& flags) {
  // The blank before the line end is also what the dialog writes, so a saved file can be compared
  // with these lines byte for byte.
  return name + " $10.0.0.1 $10001 $d $" + flags + " \r\n";
}

std::string numbered_lines(const std::string& prefix, int count, const std::string& flags) {
  std::string lines;
  // Numbers start at 0: the prefix "On-" with count 30 gives On-0 to On-29, on rows 0 to 29 when
  // they come first in the file.
  for (int i = 0; i < count; ++i) lines += line(prefix + std::to_string(i), flags);
  return lines;
}

class PrintersDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Qt application has to exist before a dialog creates its widgets.
    dlg::testing::application();
    reset_korrin_state();
    use_folder(machine_.scratch());
    set_printer_search([this](int, int, int, printer_record* printers, int capacity) {
      ++searches_;
      int count = 0;
      // Stops at the capacity it is given, so network_ may be longer than the caller's array.
      for (; count < capacity && count < static_cast<int>(network_.size()); ++count) printers[count] = network_[count];
      return count;
    });
  }
  void TearDown() override {
    set_printer_search(nullptr);
    // Tests set korrin.first_run, and a value left at 1 would make Cancel refuse in whatever runs
    // next.
    reset_korrin_state();
  }

  void set(key_path key, const char* name, const std::string& value) {
    ASSERT_EQ(kiv_set_registry_string(key, name, value.c_str(), static_cast<int>(value.size() + 1)), 0);
  }
  void set_platform(const char* id) {
    // A key path is a list of names that ends with a null pointer.
    const char* key[] = {"SYSTEM", "Stand-in Machine", nullptr};
    set(key, "Platform Id", id);
  }
  void use_folder(const std::string& folder) {
    // Remembered so that list_path and the helpers built on it follow the setting. A test that
    // stores the setting through set() alone leaves them pointing at the earlier folder.
    folder_ = folder;
    set(QLX_KEY, "Configuration File Directory", folder);
  }
  // The list file as the product names it, and where it is on the host.
  std::string list_path() const { return folder_ + "\\qlxconf.ini"; }
  std::string host_list() const { return plat::host_path(list_path()); }
  void write_list(const std::string& text) { std::ofstream(host_list(), std::ios::binary) << text; }
  std::string list_file() const { return plat::testing::read_whole_file(host_list()); }

  // Runs the dialog with the script and keeps the rows shown at its end;
  // STILL_OPEN when the script left the dialog open.
  int run(CPrintersDlg& dialog, const std::function<void()>& script) {
    return dlg::testing::run_modal(dialog, [&] {
      // Runs inside the modal loop. If the script has closed the dialog with OK or Cancel, the
      // window is gone or hidden and EndDialog is not called, so the result of that click is what
      // run() returns.
      script();
      rows_ = rows_of(dialog);
      if (dialog.window() != nullptr && dialog.window()->isVisible()) dialog.EndDialog(STILL_OPEN);
    });
  }

  static std::vector<row_texts> rows_of(const CPrintersDlg& dialog) {
    std::vector<row_texts> all;
    for (int row = 0; row < dialog.m_list.GetItemCount(); ++row) {
      row_texts texts;
      for (int column = 0; column < 5; ++column) texts.push_back(dialog.m_list.GetItemText(row, column));
      all.push_back(texts);
    }
    return all;
  }
  // Of the last run, when its script ended.
  const std::vector<row_texts>& rows() const { return rows_; }
  std::vector<std::string> names() const { return column(0); }
  std::vector<std::string> column(std::size_t index) const {
    std::vector<std::string> all;
    for (const row_texts& row : rows_) all.push_back(row[index]);
    return all;
  }
  static void select(CPrintersDlg& dialog, const std::vector<int>& chosen) {
    // Sets the one state bit for each row given and does not clear others, so several rows can be
    // selected together.
    for (const int row : chosen) dialog.m_list.SetItemState(row, dlg::LVIS_SELECTED, dlg::LVIS_SELECTED);
  }
  std::vector<std::string> box_texts() const {
    // Reads the fixture's boxes_. A test that creates its own scripted_message_boxes has to look
    // at that object instead.
    std::vector<std::string> texts;
    for (const auto& shown : boxes_.shown()) texts.push_back(shown.text);
    return texts;
  }

  plat::testing::temp_machine machine_;
  plat::testing::manual_clock clock_;  // the search throttle's time stands still
  plat::testing::scripted_message_boxes boxes_;
  std::string folder_;  // of the list file
  std::vector<printer_record> network_;
  int searches_ = 0;
  std::vector<row_texts> rows_;
};

// ---- opening -------------------------------------------------------------------

TEST_F(PrintersDialog, OpensWithItsFieldsTipsAndColumnsAndMakesAMissingListFile) {
  ASSERT_FALSE(fs::exists(host_list()));
  CPrintersDlg dialog;
  std::vector<std::string> fields, tips, headings;
  std::vector<int> widths, heading_widths, limits;
  // The controls are read while the dialog is open, and the values are compared once it has
  // closed.
  run(dialog, [&] {
    for (const int id : {IDC_OCTET1, IDC_OCTET2, IDC_OCTET3, IDC_OCTET4, IDC_NAME, IDC_PORT, IDC_DESCRIPTION}) {
      fields.push_back(dialog.GetDlgItemText(id));
    }
    for (const int id : {IDC_OCTET1, IDC_OCTET2, IDC_OCTET3, IDC_OCTET4}) {
      limits.push_back(dialog.GetDlgItem(id)->GetLimitText());
    }
    for (const int id : {dlg::IDOK, IDC_CLEAR, dlg::IDCANCEL, IDC_ADD, IDC_FIND, IDC_DELETE, IDC_SELECT,
                         IDC_PERMANENT}) {
      tips.push_back(dialog.control(id)->toolTip().toStdString());
    }
    QTableWidget* view = dialog.m_list.view();
    for (int column = 0; column < view->columnCount(); ++column) {
      const QString heading = view->horizontalHeaderItem(column)->text();
      headings.push_back(heading.toStdString());
      widths.push_back(view->columnWidth(column));
      // Measured with the header's own font and with the blanks in the heading, which are what
      // gives the columns their extra width.
      heading_widths.push_back(view->horizontalHeader()->fontMetrics().horizontalAdvance(heading));
    }
  });
  EXPECT_EQ(fields, (std::vector<std::string>{"", "", "", "", "", "10001", ""}));
  EXPECT_EQ(limits, (std::vector<int>{3, 3, 3, 3}));
  EXPECT_EQ(tips, (std::vector<std::string>{"Save changes", "Clear all non-permanent printers from list",
                                            "Exit w/out saving changes", "Manually add printer",
                                            "Search network for printers", "Remove a printer from list",
                                            "Toggle active status of printer", "Toggle permanent status of printer"}));
  EXPECT_EQ(headings, (std::vector<std::string>{"    Unit Name   ", "       Unit IP         ", "   Port Number ",
                                                "   Description                ", "   Flags    "}));
  EXPECT_EQ(widths, heading_widths);
  EXPECT_EQ(dialog.m_config_directory, machine_.scratch());
  EXPECT_TRUE(boxes_.shown().empty());
  EXPECT_TRUE(fs::exists(host_list()));
  // Opening creates the file without a version line. That line is first written by OK.
  EXPECT_EQ(fs::file_size(host_list()), 0u);
  EXPECT_EQ(dialog.m_selected_count, 0);
}

TEST_F(PrintersDialog, ReadsEachLineIntoFiveColumns) {
  // The lines cover labels before a colon, tabs as separators, runs of separators, a leading '$',
  // flags of unusual length, more than five fields, a line end without a carriage return, and a
  // line made only of separators.
  write_list(
      "1.0 written by hand\r\n"
      "Lab-1 $192.168.1.20 $10001 $Parallel Port 1 $S## \r\n"
      "Unit:Lab-2 $ 10.0.0.2 $10002 $HP: LaserJet:4 $#MP \r\n"
      "a line without a separator\r\n"
      "Lab-3\t$$10.0.0.3\t\t$10003 $desc $S#P#extra $ignored \r\n"
      "$Lab-4 $10.0.0.4\r\n"
      "Lab-5 $10.0.0.5 $10005 $x $s## \n"
      "Lab-6 $10.0.0.6 $10006 $y $SM\r\n"
      "$$$\r\n");
  CPrintersDlg dialog;
  run(dialog, [] {});
  // A run of separators counts as one and a leading one opens no empty field, so "$Lab-4" still
  // lands in the first column. The line without '$' has no row, but "$$$" gives an empty one.
  // "S#P#extra" is cut to three positions, while "SM" is not padded on loading.
  EXPECT_EQ(rows(), (std::vector<row_texts>{
                              {"Lab-1", "192.168.1.20", "10001", "Parallel Port 1", "S  "},
                              {"Lab-2", "10.0.0.2", "10002", " LaserJet:4", " MP"},
                              {"Lab-3", "10.0.0.3", "10003", "desc", "S P"},
                              {"Lab-4", "10.0.0.4", "", "", ""},
                              {"Lab-5", "10.0.0.5", "10005", "x", "s  "},
                              {"Lab-6", "10.0.0.6", "10006", "y", "SM"},
                              {"", "", "", "", ""},
                          }));
  // Lab-1, Lab-3 and Lab-6. The lower-case s of Lab-5 does not count as selected.
  EXPECT_EQ(dialog.m_selected_count, 3);
  EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(PrintersDialog, TheVersionLineDecidesWhetherTheFileIsRead) {
  struct version_case {
    std::string first_line;
    bool read;
  };
  // A line passes when it begins with "1.0", whatever follows, so "1.0.7" is read. A blank or a
  // letter in front is enough for a refusal.
  const version_case cases[] = {
      {"1.0\r\n", true}, {"1.0.7\r\n", true},  {"1.0", true},      {"2.0\r\n", false},
      {"1.\r\n", false}, {" 1.0\r\n", false}, {"\r\n", false},     {"v1.0\r\n", false},
  };
  for (const version_case& c : cases) {
    SCOPED_TRACE(c.first_line);
    // The case "1.0" has no line end of its own. Without the added one, the printer's line would
    // run on from the version.
    const std::string text = c.first_line + (c.first_line.back() == '\n' ? "" : "\n") + line("Lab-1", "S##");
    write_list(text);
    // New in each round, so the number of boxes is counted per case.
    plat::testing::scripted_message_boxes boxes;
    CPrintersDlg dialog;
    run(dialog, [] {});
    EXPECT_EQ(names(), c.read ? std::vector<std::string>{"Lab-1"} : std::vector<std::string>{});
    EXPECT_EQ(dialog.m_selected_count, c.read ? 1 : 0);
    if (c.read) {
      EXPECT_TRUE(boxes.shown().empty());
    } else {
      ASSERT_EQ(boxes.shown().size(), 1u);
      EXPECT_EQ(boxes.shown()[0].text,
                "The configuration file is not compatible to the current version of the software.");
      EXPECT_EQ(boxes.shown()[0].caption, "Korrin");
    }
    EXPECT_EQ(list_file(), text) << "opening never changes the file";
  }
}

TEST_F(PrintersDialog, AnEmptyFileGivesAnEmptyListWithoutAWord) {
  // On platform "1" OK shows no restart box, so the test can demand that no box appears at all.
  set_platform("1");
  write_list("");
  CPrintersDlg dialog;
  bool empty_when_shown = false;
  const int result = run(dialog, [&] {
    empty_when_shown = dialog.m_list.GetItemCount() == 0;
    click(dialog, dlg::IDOK);
  });
  EXPECT_TRUE(empty_when_shown);
  EXPECT_EQ(result, dlg::IDOK);
  EXPECT_TRUE(boxes_.shown().empty()) << "an empty file counts as read: OK writes without a question";
  EXPECT_EQ(list_file(), "1.0\r\n");
}

TEST_F(PrintersDialog, EverySelectedLineIsCounted) {
  // 31 is one above the limit. The limit holds back Add and Select, while loading takes what the
  // file has and counts it.
  write_list("1.0\r\n" + numbered_lines("On-", 31, "S##") + numbered_lines("Off-", 2, "###"));
  CPrintersDlg dialog;
  run(dialog, [] {});
  EXPECT_EQ(rows().size(), 33u);
  EXPECT_EQ(dialog.m_selected_count, 31);
}

TEST_F(PrintersDialog, AFileThatCannotBeOpenedIsReportedWithItsPath) {
  const std::string folder = machine_.scratch() + "/no such folder";
  set(QLX_KEY, "Configuration File Directory", folder);
  CPrintersDlg dialog;
  run(dialog, [] {});
  // One box although two attempts failed: the one to create the missing file passes silently, and
  // only the one to read it is reported.
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"failed to open file: " + folder + "\\qlxconf.ini"}));
  EXPECT_TRUE(rows().empty());
}

TEST_F(PrintersDialog, AListFileThatIsAFolderIsReportedAsOneThatCannotBeOpened) {
  // With a folder in its place the path exists but can be opened neither for appending nor as a
  // list.
  fs::create_directory(host_list());
  CPrintersDlg dialog;
  run(dialog, [] {});
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"failed to open file: " + list_path()}));
  EXPECT_TRUE(rows().empty());
}

// ---- Add -------------------------------------------------------------------------

struct add_case {
  const char* what;
  std::vector<std::string> octets;
  std::string name;
  std::string port;
  std::string expected_box;  // empty: the printer is added
  std::string added_name = {};
  std::string added_address = {};
  // Set for the cases where the name itself is refused. The other refusals leave the focus
  // unchecked.
  bool name_focused = false;
};

TEST_F(PrintersDialog, AddChecksTheFieldsAndAppendsAHandAddedSelectedPrinter) {
  const std::string octet_range = "Each entry in the IP address field must be between 1 and 255";
  const add_case cases[] = {
      {"plain", {"10", "0", "0", "1"}, "Annex", "10001", "", "Annex", "10.0.0.1"},
      {"leading zeros stay", {"010", "000", "7", "255"}, "Annex", "20000", "", "Annex", "010.000.7.255"},
      {"blanks around the name", {"1", "2", "3", "4"}, "  Annex  ", "10001", "", "Annex", "1.2.3.4"},
      {"other case of a listed name", {"1", "2", "3", "4"}, "lab-1", "10001", "", "lab-1", "1.2.3.4"},
      {"first octet 0", {"0", "0", "0", "1"}, "Annex", "10001", octet_range},
      {"first octet 256", {"256", "0", "0", "1"}, "Annex", "10001", octet_range},
      {"last octet 256", {"10", "0", "0", "256"}, "Annex", "10001", octet_range},
      {"an empty octet", {"10", "", "0", "1"}, "Annex", "10001", octet_range},
      {"a blank inside", {"10", "0", "0", "1"}, " Main Hall ", "10001", "Unit name should not contain a blank", "",
       "", true},
      {"no name", {"10", "0", "0", "1"}, "", "10001", "Please input a unit name", "", "", true},
      {"only blanks", {"10", "0", "0", "1"}, "   ", "10001", "Please input a unit name", "", "", true},
      {"listed exactly", {"10", "0", "0", "1"}, "Lab-1", "10001", "This unit is already on the list", "", "", true},
      {"no port", {"10", "0", "0", "1"}, "Annex", "", "Please enter an integer."},
      {"port too low", {"10", "0", "0", "1"}, "Annex", "1023", "Please enter an integer between 1024 and 65535."},
      {"port too high", {"10", "0", "0", "1"}, "Annex", "65536", "Please enter an integer between 1024 and 65535."},
  };
  for (const add_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written again for each case, so each starts from one listed and selected printer.
    write_list("1.0\r\n" + line("Lab-1", "S##"));
    plat::testing::scripted_message_boxes boxes;
    CPrintersDlg dialog;
    bool name_focused = false;
    std::string name_field;
    const int result = run(dialog, [&] {
      const int ids[] = {IDC_OCTET1, IDC_OCTET2, IDC_OCTET3, IDC_OCTET4};
      for (int i = 0; i < 4; ++i) type_into(dialog, ids[i], c.octets[static_cast<std::size_t>(i)]);
      type_into(dialog, IDC_NAME, c.name);
      type_into(dialog, IDC_PORT, c.port);
      type_into(dialog, IDC_DESCRIPTION, "Front hall");
      // The focus is first put on another field. Finding it on the name afterwards then proves
      // that the refusal moved it.
      dialog.GotoDlgCtrl(dialog.GetDlgItem(IDC_DESCRIPTION));
      click(dialog, IDC_ADD);
      name_focused = dialog.window()->focusWidget() == dialog.control(IDC_NAME);
      name_field = dialog.GetDlgItemText(IDC_NAME);
    });
    EXPECT_EQ(result, STILL_OPEN);
    // OnAdd trims its own copy of the name, m_name, and does not write it back: the field still
    // shows "  Annex  " while m_name holds "Annex".
    EXPECT_EQ(name_field, c.name) << "fields keep what was typed";
    if (c.expected_box.empty()) {
      EXPECT_TRUE(boxes.shown().empty());
      ASSERT_EQ(rows().size(), 2u);
      EXPECT_EQ(rows()[1], (row_texts{c.added_name, c.added_address, c.port, "Front hall", "SMP"}));
      // One selected printer from the file and the one added, which is selected from the start.
      EXPECT_EQ(dialog.m_selected_count, 2);
      EXPECT_EQ(dialog.m_name, c.added_name);
    } else {
      ASSERT_EQ(boxes.shown().size(), 1u);
      EXPECT_EQ(boxes.shown()[0].text, c.expected_box);
      EXPECT_EQ(rows().size(), 1u);
      EXPECT_EQ(dialog.m_selected_count, 1);
      // Reads as an implication: when the case asks for the focus on the name it must be there,
      // otherwise either is accepted.
      EXPECT_TRUE(name_focused || !c.name_focused);
    }
  }
}

TEST_F(PrintersDialog, AddRefusesWhatTheListFileCannotGiveBack) {
  struct row {
    const char* what;
    std::string name;
    std::string description;
    std::string expected_box;  // empty: added
    // Where the focus belongs after the refusal. The description cases name their own field.
    int focused = IDC_NAME;
  } rows_in[] = {
      {"a $ in the name", "Lab$1", "d", "Unit name should not contain a $, a : or a tab"},
      {"a colon in the name", "Lab:1", "d", "Unit name should not contain a $, a : or a tab"},
      {"41 characters", std::string(41, 'n'), "d", "Unit name should not be longer than 40 characters"},
      {"a $ in the description", "Annex", "Cost $5 per page", "Description should not contain a $ or a tab",
       IDC_DESCRIPTION},
      {"249 characters", "Annex", std::string(249, 'd'), "Description should not be longer than 248 characters",
       IDC_DESCRIPTION},
      {"the longest that fit", std::string(40, 'n'), std::string(248, 'd'), ""},
  };
  for (const row& r : rows_in) {
    SCOPED_TRACE(r.what);
    write_list("1.0\r\n");
    plat::testing::scripted_message_boxes boxes;
    CPrintersDlg dialog;
    bool focused = false;
    run(dialog, [&] {
      for (const int id : {IDC_OCTET1, IDC_OCTET2, IDC_OCTET3, IDC_OCTET4}) type_into(dialog, id, "10");
      type_into(dialog, IDC_NAME, r.name);
      type_into(dialog, IDC_DESCRIPTION, r.description);
      click(dialog, IDC_ADD);
      focused = dialog.window()->focusWidget() == dialog.control(r.focused);
      // OK is pressed after a refusal too, so the file can show that the refused printer was not
      // saved.
      click(dialog, dlg::IDOK);
    });
    if (!r.expected_box.empty()) {
      // Not an exact count, because OK may add its restart box after the refusal. The refusal
      // comes first, so it is box 0.
      ASSERT_FALSE(boxes.shown().empty());
      EXPECT_EQ(boxes.shown()[0].text, r.expected_box);
      EXPECT_TRUE(focused);
      EXPECT_EQ(list_file(), "1.0\r\n");
      continue;
    }
    // What was added comes back as it was typed, in the dialog and to the
    // monitor's reader.
    CPrintersDlg again;
    // A second dialog has nothing but the file to go by, so its rows show what survived the
    // writing and reading.
    run(again, [] {});
    EXPECT_EQ(rows(), (std::vector<row_texts>{{r.name, "10.10.10.10", "10001", r.description, "SMP"}}));
    std::vector<printer_record> served(PRINTER_LIST_CAPACITY);
    // Reads from index 0 into an empty array and returns how many entries it then holds. With the
    // longest name, 40 characters, the comparison below also shows that the record takes it uncut.
    ASSERT_EQ(add_printers_from_file(list_reader::monitor, folder_.c_str(), served.data(), 0, PRINTER_LIST_CAPACITY,
                                     [](int, const char*) {}),
              1);
    EXPECT_EQ(served[0].name, r.name);
  }
}

TEST_F(PrintersDialog, OpeningAndSavingAgainAndAgainGivesTheSameBytes) {
  set_platform("1");
  // The dialog passes the address on as text, so its leading zeros stay, and the second printer
  // stays unselected. regenerate_printer_list, in contrast, rewrites both.
  const std::string list = "1.0\r\nKept $010.000.000.002 $10001 $Kept 1 $S## \r\nNext $10.0.0.3 $10002 $d $#MP \r\n";
  write_list(list);
  for (int round = 0; round < 3; ++round) {
    // A new dialog in each round loads what the previous one saved, so a blank gained or lost on
    // the way would add up and show.
    CPrintersDlg dialog;
    EXPECT_EQ(run(dialog, [&] { click(dialog, dlg::IDOK); }), dlg::IDOK);
    EXPECT_EQ(list_file(), list) << "round " << round;
  }
}

TEST_F(PrintersDialog, AddRefusesAThirtyFirstSelectedPrinterBeforeLookingAtTheFields) {
  write_list("1.0\r\n" + numbered_lines("On-", 30, "S##"));
  CPrintersDlg dialog;
  run(dialog, [&] {
    type_into(dialog, IDC_PORT, "");  // would be refused too, were the fields read
    click(dialog, IDC_ADD);
  });
  // An empty port would bring the box about an integer. That the single box is the one about the
  // limit proves which check comes first.
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text, TOO_MANY_TO_ADD);
  EXPECT_EQ(boxes_.shown()[0].style & plat::MB_ICONSTOP, plat::MB_ICONSTOP);
  EXPECT_EQ(rows().size(), 30u);
  EXPECT_EQ(dialog.m_selected_count, 30);
}

// ---- Select, Permanent, Clear ----------------------------------------------------

TEST_F(PrintersDialog, SelectStopsAtThirtySelectedPrinters) {
  write_list("1.0\r\n" + numbered_lines("On-", 28, "S##") + numbered_lines("Off-", 5, "#M#"));
  CPrintersDlg dialog;
  run(dialog, [&] {
    // Rows 28 to 32 are Off-0 to Off-4. 28 are selected already, so the first two fill the list up
    // to 30 and the other three are refused.
    select(dialog, {28, 29, 30, 31, 32});
    click(dialog, IDC_SELECT);
  });
  const std::vector<std::string> flags = column(4);
  ASSERT_EQ(flags.size(), 33u);
  EXPECT_EQ(std::vector<std::string>(flags.begin() + 28, flags.end()),
            (std::vector<std::string>{"SM ", "SM ", " M ", " M ", " M "}));
  EXPECT_EQ(dialog.m_selected_count, 30);
  // One box for each refused row, so the loop went on after the first refusal.
  EXPECT_EQ(box_texts(), std::vector<std::string>(3, TOO_MANY_TO_SELECT));
  for (const auto& shown : boxes_.shown()) EXPECT_EQ(shown.style & plat::MB_ICONSTOP, plat::MB_ICONSTOP);
}

TEST_F(PrintersDialog, SelectTogglesTheFirstFlag) {
  write_list("1.0\r\n" + line("A", "SMP") + line("B", "###") + line("C", "S##") + line("D", "#M#"));
  CPrintersDlg dialog;
  run(dialog, [&] {
    select(dialog, {0, 1, 2});
    click(dialog, IDC_SELECT);
  });
  EXPECT_EQ(column(4), (std::vector<std::string>{" MP", "S  ", "   ", " M "}));
  // Two are selected at first, A and C. A takes the count to 1, B back to 2 and C to 1 again.
  EXPECT_EQ(dialog.m_selected_count, 1);
  EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(PrintersDialog, PermanentTogglesTheThirdFlagAndCleansTheOthers) {
  struct flag_case {
    const char* file_flags;
    const char* after;
  };
  // In "xyP" the x and y are not the letters of their positions and go, and the P is toggled off,
  // which leaves three blanks. "MSz" has its letters in the wrong places, so just the new P
  // remains. "S" is padded before its third position is set.
  const flag_case cases[] = {
      {"S##", "S P"}, {"SMP", "SM "}, {"###", "  P"}, {"#MP", " M "},
      {"xyP", "   "}, {"MSz", "  P"}, {"S", "S P"},
  };
  std::string lines;
  for (const flag_case& c : cases) lines += line(std::string("Unit-") + c.file_flags, c.file_flags);
  write_list("1.0\r\n" + lines + line("Untouched", "S##"));
  CPrintersDlg dialog;
  run(dialog, [&] {
    std::vector<int> all;
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) all.push_back(i);
    select(dialog, all);
    click(dialog, IDC_PERMANENT);
  });
  const std::vector<std::string> flags = column(4);
  ASSERT_EQ(flags.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(flags[i], cases[i].after) << cases[i].file_flags;
  // The row that was not selected shows its flags as they were loaded.
  EXPECT_EQ(flags.back(), "S  ");
}

TEST_F(PrintersDialog, ClearKeepsOnlyPermanentPrinters) {
  write_list("1.0\r\n" + line("A", "S#P") + line("B", "S##") + line("C", "#M#") + line("D", "##P") +
             line("E", "SM#") + line("F", "S") + line("G", "###"));
  CPrintersDlg dialog;
  run(dialog, [&] {
    select(dialog, {1});  // the selection plays no part
    click(dialog, IDC_CLEAR);
  });
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "D"}));
  // A, B, E and F are selected at first. B, E and F go, which takes the count from 4 to 1. F has
  // just one flag character and so cannot be permanent.
  EXPECT_EQ(dialog.m_selected_count, 1);
}

// ---- Delete ----------------------------------------------------------------------

class PrintersDialogDelete : public PrintersDialog {
 protected:
  // The monitor registered and the list file's printers Lab-1, Lab-2, Lab-3
  // and Lab-10, whose names are the monitor's ports.
  void install() {
    // The monitor's library has to lie in the machine's system folder before add_monitor names it.
    fs::copy_file(plat::testing::lib_dir() + "/libbrevik.so", plat::host_path(plat::system_folder()) + "/libbrevik.so");
    // Lab-10 begins with the whole of Lab-1, so a comparison of anything less than the full port
    // name would be noticed.
    write_list("1.0\r\n" + line("Lab-1", "S##") + line("Lab-2", "S##") + line("Lab-3", "###") + line("Lab-10", "S##"));
    plat::monitor_info_2 monitor{const_cast<char*>("IP-QLX"), const_cast<char*>("Windows NT x86"),
                                 const_cast<char*>("libbrevik.so")};
    ASSERT_TRUE(plat::add_monitor(nullptr, 2, &monitor));
  }
  void add_printer(const char* name, const char* port) {
    plat::printer_info_2 info{const_cast<char*>(name), const_cast<char*>(port)};
    ASSERT_TRUE(plat::add_printer(nullptr, 2, &info)) << name;
  }
  static bool printer_exists(const char* name) {
    plat::spool_handle handle = 0;
    // Opening is the test for existence. A handle that was obtained has to be closed again.
    if (!plat::open_printer(name, &handle, nullptr)) return false;
    plat::close_printer(handle);
    return true;
  }
};

TEST_F(PrintersDialogDelete, AsksForEachWindowsPrinterOnTheRowsPort) {
  struct answer_case {
    // Answers in the order of the boxes: the first is for Copier and the second for Office,
    // although Office is added first.
    int first, second;
    bool copier_left, office_left, row_left;
  };
  const answer_case cases[] = {
      {plat::IDOK, plat::IDOK, false, false, false},
      {plat::IDOK, plat::IDCANCEL, false, true, true},
      {plat::IDCANCEL, plat::IDOK, true, false, true},
      {plat::IDCANCEL, plat::IDCANCEL, true, true, true},
  };
  for (const answer_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << " " << c.second);
    // Each case needs its own machine, as the case before may have deleted its printers. The
    // folder setting belongs to the machine, so use_folder has to be repeated before install
    // writes the list.
    plat::testing::temp_machine machine;
    use_folder(machine.scratch());
    install();
    add_printer("Office", "Lab-2");
    add_printer("Copier", "Lab-2");
    // Sits on a port that is not being deleted, so it must still exist after each case.
    add_printer("Hall", "Lab-10");
    plat::testing::scripted_message_boxes boxes;
    boxes.answer(c.first);
    boxes.answer(c.second);
    CPrintersDlg dialog;
    run(dialog, [&] {
      select(dialog, {0, 1, 2});  // Lab-1, Lab-2, Lab-3
      click(dialog, IDC_DELETE);
    });
    ASSERT_EQ(boxes.shown().size(), 2u);
    const std::string tail = " is connected to windows.\n\nDo you want to delete this windows printer and remove it "
                             "from the list?";
    EXPECT_EQ(boxes.shown()[0].text, "Copier" + tail);
    EXPECT_EQ(boxes.shown()[1].text, "Office" + tail);
    for (const auto& shown : boxes.shown()) EXPECT_EQ(shown.style, plat::MB_OKCANCEL);
    EXPECT_EQ(printer_exists("Copier"), c.copier_left);
    EXPECT_EQ(printer_exists("Office"), c.office_left);
    EXPECT_TRUE(printer_exists("Hall"));
    // Lab-2 goes only when both questions were answered with OK. Three rows are selected at the
    // start: Lab-1's going leaves 2, and Lab-2's leaves 1.
    const std::vector<std::string> left =
        c.row_left ? std::vector<std::string>{"Lab-2", "Lab-10"} : std::vector<std::string>{"Lab-10"};
    EXPECT_EQ(names(), left);
    // Lab-1 and Lab-3 go without a question (Lab-3 was not counted); Lab-2
    // is counted while it stays.
    EXPECT_EQ(dialog.m_selected_count, c.row_left ? 2 : 1);
  }
}

TEST_F(PrintersDialogDelete, RowsWithoutWindowsPrintersGoWithoutAQuestion) {
  install();
  add_printer("Hall", "Lab-10");
  CPrintersDlg dialog;
  run(dialog, [&] {
    // Deleting row 0 moves Lab-3 from row 2 to row 1. It must still be found, so the search for
    // the next selected row has to step back by one.
    select(dialog, {0, 2});  // Lab-1 and Lab-3
    click(dialog, IDC_DELETE);
  });
  EXPECT_TRUE(boxes_.shown().empty()) << "Hall's port Lab-10 is not Lab-1";
  EXPECT_EQ(names(), (std::vector<std::string>{"Lab-2", "Lab-10"}));
  EXPECT_EQ(dialog.m_selected_count, 2);
  EXPECT_TRUE(printer_exists("Hall"));
}

// ---- Find Printers ---------------------------------------------------------------

TEST_F(PrintersDialog, FindPrintersAppendsTheNewNamesFromTheSearch) {
  write_list("1.0\r\n" + line("Lab-1", "S##"));
  // Far has its colon at index 20 and keeps it, while Near has it at index 19 and loses the text
  // up to it. Near's second colon stays. "LAB-1" is already listed in another case, and "annex"
  // repeats a name added in the same run.
  network_ = {
      network_printer("LAB-1", "10.9.9.9", 10009, "listed in another case"),
      network_printer("Annex", "10.1.2.3", 10005, "10005:Laser"),
      network_printer("", "10.1.2.4", 10006, "no name"),
      network_printer("Far", "192.168.200.1", 65535, "12345678901234567890:colon too far"),
      network_printer("Near", "10.1.2.5", 10007, "1234567890123456789:colon in reach:x"),
      network_printer("annex", "10.1.2.6", 10008, "Annex again in another case"),
  };
  CPrintersDlg dialog;
  run(dialog, [&] { click(dialog, IDC_FIND); });
  EXPECT_EQ(searches_, 1);
  EXPECT_EQ(rows(), (std::vector<row_texts>{
                              {"Lab-1", "10.0.0.1", "10001", "d", "S  "},
                              {"Annex", "10.1.2.3", "10005", "Laser", "   "},
                              {"Far", "192.168.200.1", "65535", "12345678901234567890:colon too far", "   "},
                              {"Near", "10.1.2.5", "10007", "colon in reach:x", "   "},
                          }));
  // Found printers arrive with three blanks as flags, so the count is still that of Lab-1.
  EXPECT_EQ(dialog.m_selected_count, 1);
  EXPECT_TRUE(boxes_.shown().empty());
}

// ---- OK and Cancel -----------------------------------------------------------------

TEST_F(PrintersDialog, OkWritesTheListAndTellsNtToRestart) {
  struct platform_case {
    const char* id;
    bool restart_box;
  };
  for (const platform_case& c : {platform_case{"2", true}, platform_case{"1", false}}) {
    SCOPED_TRACE(c.id);
    set_platform(c.id);
    // The flags come in several forms, among them a lone "S", which the file gets back as "S##".
    write_list("1.0\r\n" + line("Lab-2", "S#P") +
               "Lab-1 $192.168.1.20 $10001 $Parallel Port 1 $S## \r\n" + line("Lab-3", "#MP") + line("Lab-4", "S"));
    korrin.first_run = 1;
    plat::testing::scripted_message_boxes boxes;
    CPrintersDlg dialog;
    network_ = {network_printer("Annex", "10.1.2.3", 10005, "10005:Laser")};
    // The clock does not move between the rounds, so without this the second round's Find would be
    // held back by the throttle.
    korrin.last_search_time = 0;
    const int result = run(dialog, [&] {
      click(dialog, IDC_FIND);
      click(dialog, dlg::IDOK);
    });
    EXPECT_EQ(result, dlg::IDOK);
    EXPECT_EQ(list_file(),
              "1.0\r\n"
              "Lab-2 $10.0.0.1 $10001 $d $S#P \r\n"
              "Lab-1 $192.168.1.20 $10001 $Parallel Port 1 $S## \r\n"
              "Lab-3 $10.0.0.1 $10001 $d $#MP \r\n"
              "Lab-4 $10.0.0.1 $10001 $d $S## \r\n"
              "Annex $10.1.2.3 $10005 $Laser $### \r\n");
    // The monitor serves the selected printers of what was written.
    printer_record served[PRINTER_LIST_CAPACITY];
    // The monitor's reader takes only lines with an S: Lab-3 and Annex are written to the file but
    // not served.
    const int count = add_printers_from_file(list_reader::monitor, machine_.scratch().c_str(), served, 0,
                                             PRINTER_LIST_CAPACITY, [](int, const char*) {});
    std::vector<std::string> served_printers;
    for (int i = 0; i < count; ++i) {
      // The bar marks where the description ends. It makes the blank visible that the reader keeps
      // from before the '$'.
      served_printers.push_back(std::string(served[i].name) + " " + dotted_address(served[i].address) + ":" +
                                std::to_string(ntohs(served[i].port)) + " " + served[i].description + "|");
    }
    EXPECT_EQ(served_printers,
              (std::vector<std::string>{"Lab-2 10.0.0.1:10001 d |", "Lab-1 192.168.1.20:10001 Parallel Port 1 |",
                                        "Lab-4 10.0.0.1:10001 d |"}));
    EXPECT_EQ(korrin.first_run, 0);
    if (c.restart_box) {
      ASSERT_EQ(boxes.shown().size(), 1u);
      EXPECT_EQ(boxes.shown()[0].text, RESTART_WINDOWS);
      EXPECT_EQ(boxes.shown()[0].style & plat::MB_ICONEXCLAMATION, plat::MB_ICONEXCLAMATION);
      EXPECT_EQ(boxes.shown()[0].caption, "Korrin");
    } else {
      EXPECT_TRUE(boxes.shown().empty());
    }
  }
}

TEST_F(PrintersDialog, OkWritesAnAddedPrinterAsSelectedAndHandAdded) {
  set_platform("1");
  CPrintersDlg dialog;
  run(dialog, [&] {
    type_into(dialog, IDC_OCTET1, "192");
    type_into(dialog, IDC_OCTET2, "168");
    type_into(dialog, IDC_OCTET3, "1");
    type_into(dialog, IDC_OCTET4, "20");
    type_into(dialog, IDC_NAME, "Lab-1");
    type_into(dialog, IDC_DESCRIPTION, "Parallel Port 1");
    click(dialog, IDC_ADD);
    click(dialog, dlg::IDOK);
  });
  // The port was not typed, so 10001 is the dialog's default. The flags show the printer as
  // selected, added by hand and permanent.
  EXPECT_EQ(list_file(), "1.0\r\nLab-1 $192.168.1.20 $10001 $Parallel Port 1 $SMP \r\n");
}

TEST_F(PrintersDialog, OkWithAnInvalidFieldHasWrittenTheFileButStaysOpen) {
  set_platform("1");
  write_list("1.0\r\n" + line("Lab-1", "S##"));
  korrin.first_run = 1;
  CPrintersDlg dialog;
  const int result = run(dialog, [&] {
    type_into(dialog, IDC_PORT, "99");
    // The row is removed so that a written file differs from the one at the start.
    dialog.m_list.DeleteItem(0);
    click(dialog, dlg::IDOK);
  });
  EXPECT_EQ(result, STILL_OPEN);
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"Please enter an integer between 1024 and 65535."}));
  // OK saves first and has the fields checked afterwards, so the port 99 keeps the dialog open
  // with the file already replaced. The first run is over for the same reason.
  EXPECT_EQ(list_file(), "1.0\r\n");
  EXPECT_EQ(korrin.first_run, 0);
}

TEST_F(PrintersDialog, OkThatCannotWriteStaysOpenAndKeepsTheFirstRunButLetsTheUserLeave) {
  const std::string folder = machine_.scratch() + "/gone";
  // The folder is there while the dialog opens, so the list counts as loaded and OK asks no
  // question. It is removed just before OK, which makes the writing fail.
  fs::create_directories(folder);
  set(QLX_KEY, "Configuration File Directory", folder);
  korrin.first_run = 1;
  CPrintersDlg dialog;
  bool open_after_ok = false;
  const int result = run(dialog, [&] {
    fs::remove_all(folder);
    click(dialog, dlg::IDOK);
    open_after_ok = dialog.window()->isVisible();
    click(dialog, dlg::IDCANCEL);
  });
  EXPECT_TRUE(open_after_ok);
  EXPECT_EQ(result, dlg::IDCANCEL) << "a list that cannot be saved does not keep the user in the dialog";
  // The one box is OK's report. Cancel added none, although first_run is still 1, because the
  // failed save had been noted.
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"failed to open file: " + folder +
                                                   "\\qlxconf.ini\nNo such file or directory (error 2)"}));
  EXPECT_EQ(korrin.first_run, 1);
}

TEST_F(PrintersDialog, AFullDiskKeepsTheOldListAndTheDialogOpen) {
  plat::testing::small_filesystem disk(machine_.scratch() + "/disk", 64 * 1024);
  if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
  use_folder(disk.folder());
  const std::string old = "1.0\r\n" + line("Lab-1", "S##") + line("Lab-2", "S##");
  write_list(old);
  // Filled after the old list is written, so that list is complete and only the new one lacks
  // room.
  disk.fill();
  CPrintersDlg dialog;
  const int result = run(dialog, [&] {
    // Put straight into the list control, past the checks of Add, to make the new text much longer
    // than the old.
    for (int i = 0; i < 200; ++i) dialog.m_list.InsertItem(dialog.m_list.GetItemCount(), "More-" + std::to_string(i));
    click(dialog, dlg::IDOK);
  });
  EXPECT_EQ(result, STILL_OPEN);
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"failed to write file: " + list_path() +
                                                   "\nNo space left on device (error 1c)"}));
  EXPECT_EQ(list_file(), old);
}

TEST_F(PrintersDialog, ALoadedListIsWrittenWithoutAQuestion) {
  set_platform("1");
  write_list("1.0\r\n" + line("Lab-1", "S##"));
  CPrintersDlg dialog;
  EXPECT_EQ(run(dialog, [&] { click(dialog, dlg::IDOK); }), dlg::IDOK);
  // Neither the question about an unread file, since the list was loaded, nor the restart box,
  // since the platform is "1".
  EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(PrintersDialog, AListThatFailedToLoadIsNotWrittenOverWithoutAYes) {
  set_platform("1");
  const std::string original = "2.0\r\n" + line("Kept", "S##");
  write_list(original);
  CPrintersDlg dialog;
  // Answers are used in the order the boxes appear, so the version box shown on opening takes the
  // first and the question at OK the second.
  boxes_.answer(plat::IDOK);  // the version box
  boxes_.answer(plat::IDNO);
  std::string file_after_no;
  bool open_after_no = false;
  const int result = run(dialog, [&] {
    click(dialog, dlg::IDOK);
    open_after_no = dialog.window()->isVisible();
    // Read inside the script, because the second OK replaces the file before run() returns.
    file_after_no = list_file();
    boxes_.answer(plat::IDYES);
    click(dialog, dlg::IDOK);
  });
  EXPECT_EQ(file_after_no, original);
  EXPECT_TRUE(open_after_no);
  EXPECT_EQ(result, dlg::IDOK);
  // The refused file gave no rows, so after the Yes nothing but the version line is written. Kept
  // is gone, which is why the question is asked.
  EXPECT_EQ(list_file(), "1.0\r\n");
  EXPECT_EQ(box_texts(), (std::vector<std::string>{
                             "The configuration file is not compatible to the current version of the software.",
                             REPLACE_UNREAD_FILE, REPLACE_UNREAD_FILE}));
  EXPECT_EQ(boxes_.shown()[1].style, plat::MB_YESNO | plat::MB_ICONEXCLAMATION | plat::MB_DEFBUTTON2);
}

TEST_F(PrintersDialog, CancelIsRefusedDuringTheFirstRun) {
  struct cancel_case {
    int first_run;
    int result;
  };
  // Two ways to the same refusal: the button, and Escape pressed in a field.
  const std::function<void(CPrintersDlg&)> ways[] = {
      [](CPrintersDlg& d) { click(d, dlg::IDCANCEL); },
      [](CPrintersDlg& d) { QTest::keyClick(d.control(IDC_NAME), Qt::Key_Escape); },
  };
  for (const cancel_case& c : {cancel_case{1, STILL_OPEN}, cancel_case{0, dlg::IDCANCEL}}) {
    for (const auto& way : ways) {
      SCOPED_TRACE(c.first_run);
      write_list("1.0\r\n" + line("Lab-1", "S##"));
      korrin.first_run = c.first_run;
      plat::testing::scripted_message_boxes boxes;
      CPrintersDlg dialog;
      const int result = run(dialog, [&] {
        // The list is emptied so that a file written by mistake would differ from the one at the
        // start.
        dialog.m_list.DeleteAllItems();
        way(dialog);
      });
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(list_file(), "1.0\r\n" + line("Lab-1", "S##")) << "nothing is written";
      EXPECT_EQ(korrin.first_run, c.first_run);
      if (c.first_run == 1) {
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, "You Must Hit OK to accept the printer setup!");
        EXPECT_EQ(boxes.shown()[0].style & plat::MB_ICONSTOP, plat::MB_ICONSTOP);
      } else {
        EXPECT_TRUE(boxes.shown().empty());
      }
    }
  }
}

TEST_F(PrintersDialog, EnterDoesNothingInAFieldOrOnAButton) {
  write_list("1.0\r\n" + line("Lab-1", "S##"));
  // Covers buttons as well as fields, as Enter on a focused button could press it: OK would save,
  // and Find would search.
  for (const int id : {IDC_OCTET1, IDC_OCTET2, IDC_OCTET3, IDC_OCTET4, IDC_NAME, IDC_PORT, IDC_DESCRIPTION,
                       IDC_PRINTER_LIST, dlg::IDOK, IDC_ADD, IDC_FIND, IDC_DELETE}) {
    SCOPED_TRACE(id);
    CPrintersDlg dialog;
    const int result = run(dialog, [&] {
      // Were Enter to reach OK, the emptied list would be saved and the comparison with the file
      // below would fail.
      dialog.m_list.DeleteAllItems();
      dialog.GotoDlgCtrl(dialog.GetDlgItem(id));
      QTest::keyClick(dialog.control(id), Qt::Key_Return);
      QTest::keyClick(dialog.control(id), Qt::Key_Enter, Qt::KeypadModifier);
    });
    EXPECT_EQ(result, STILL_OPEN);
    EXPECT_EQ(list_file(), "1.0\r\n" + line("Lab-1", "S##"));
  }
  EXPECT_TRUE(boxes_.shown().empty());
  EXPECT_EQ(searches_, 0);
}

}  // namespace
