/*
 * Checks reading and writing of printer list lines, mostly with tables whose rows hold one input
 * and its expected outcome. The double-byte cases build their lines from raw Shift-JIS bytes and a
 * matching lead-byte set, so they need no code page from the system. The round-trip test joins the
 * two directions: it cuts a line, takes the fields apart and formats them again.
 */
#include "common/list_format.h"

#include <gtest/gtest.h>

#include <string>

#include "common/dotted_address.h"

namespace {

TEST(ListFormat, AddressesAreDottedDecimalWhateverTheirLeadingZeros) {
  struct row {
    const char* field;
    const char* address;
  } rows[] = {
      {"192.168.1.20 ", "192.168.1.20"},
      {"192.168.1.20", "192.168.1.20"},
      {"192.168.1.20\t", "192.168.1.20"},
      {"127.000.000.010 ", "127.0.0.10"},
      {"192.168.001.020 ", "192.168.1.20"},
      {"192.168.1.08 ", "192.168.1.8"},
      {"010.077.000.002 ", "10.77.0.2"},
      {"0000010.1.1.1 ", "10.1.1.1"},
      {"255.255.255.255 ", "255.255.255.255"},
      {"256.1.1.1 ", "255.255.255.255"},
      {"1.2.3 ", "255.255.255.255"},
      {"1.2.3.4.5 ", "255.255.255.255"},
      {"1.2..4 ", "255.255.255.255"},
      {"0x7f.0.0.1 ", "255.255.255.255"},
      {"1.2.3.4x ", "255.255.255.255"},
      {" 1.2.3.4 ", "255.255.255.255"},
      {"printer.example ", "255.255.255.255"},
      {"", "255.255.255.255"},
  };
  for (const row& r : rows) EXPECT_EQ(dotted_address(parse_address(r.field)), r.address) << '"' << r.field << '"';
}

// Shift-JIS: "ロ" is 83 8D and "ゴ" is 83 53, whose trail byte is an "S".
const std::string RO = "\x83\x8D";
const std::string GO = "\x83\x53";

// Lead bytes are 81 to 9F and E0 to FC; bytes between them, such as the half-width katakana, are
// characters of one byte.
std::bitset<256> shift_jis_leads() {
  std::bitset<256> lead;
  for (int b = 0x81; b <= 0x9F; ++b) lead.set(static_cast<std::size_t>(b));
  for (int b = 0xE0; b <= 0xFC; ++b) lead.set(static_cast<std::size_t>(b));
  return lead;
}

TEST(ListFormat, TheSelectionTestTakesADoubleByteCharacterAsOne) {
  struct row {
    const char* name;
    std::string line;
    bool double_byte_selected;
    bool byte_selected;
  } rows[] = {
      {"a trail S before MP", RO + GO + "MP $10.0.0.1 $1 $d $### \n", false, true},
      {"a trail S before ##", "JP-" + GO + "## $10.0.0.1 $1 $d $### \n", false, true},
      {"selected after double bytes", RO + GO + " $10.0.0.1 $1 $d $S## \n", true, true},
      {"flags right after a double byte", "d $" + GO + "SM# \n", true, true},
      {"not selected", "A $10.0.0.1 $1 $d $#MP \n", false, false},
  };
  for (const row& r : rows) {
    // In the first row the name's bytes are 83 8D 83 53 4D 50: steps of two go from 0 to 2 to 4
    // and land on "M", past the 53 that is an "S" by itself. With the empty set the search moves
    // one byte at a time and finds "SMP" at 3.
    EXPECT_EQ(is_selected_line(r.line, shift_jis_leads()), r.double_byte_selected) << r.name;
    EXPECT_EQ(is_selected_line(r.line, {}), r.byte_selected) << r.name;
  }
  EXPECT_FALSE(contains_text("X" + GO + "T", "ST", shift_jis_leads()));
  EXPECT_TRUE(contains_text("X" + GO + "ST", "ST", shift_jis_leads()));
  // The search is for text, not for whole names: "Lab-1" is also found at the head of "Lab-10".
  EXPECT_TRUE(contains_text("Lab-10 $", "Lab-1", shift_jis_leads()));
}

TEST(ListFormat, FormatLine) {
  struct row {
    const char* name;
    list_entry entry;
    line_ending ending;
    const char* line;
  } rows[] = {
      {"dialog example", {"Lab-1", "192.168.1.20", "10001", "Parallel Port 1", "S  "}, line_ending::blank_and_feed,
       "Lab-1 $192.168.1.20 $10001 $Parallel Port 1 $S## \n"},
      {"merge example", {"Lab-1", "192.168.1.20", "10001", "Parallel Port 1", "S"}, line_ending::feed,
       "Lab-1 $192.168.1.20 $10001 $Parallel Port 1 $S##\n"},
      {"description read back keeps its one blank", {"A", "1.2.3.4", "1", "Kept 1 ", "S##"}, line_ending::feed,
       "A $1.2.3.4 $1 $Kept 1 $S##\n"},
      {"more blanks are the description's own", {"A", "1.2.3.4", "1", "two  ", "S##"}, line_ending::feed,
       "A $1.2.3.4 $1 $two  $S##\n"},
      {"separators in a description", {"A", "1.2.3.4", "1", "Cost $5\tper\rpage\n", "S"}, line_ending::feed,
       "A $1.2.3.4 $1 $Cost  5 per page $S##\n"},
      {"no flags", {"A", "1.2.3.4", "1", "", ""}, line_ending::feed, "A $1.2.3.4 $1 $ $###\n"},
      {"two flags", {"A", "1.2.3.4", "1", "d", "SM"}, line_ending::blank_and_feed, "A $1.2.3.4 $1 $d $SM# \n"},
      {"flags beyond three", {"A", "1.2.3.4", "1", "d", "SMPX"}, line_ending::blank_and_feed,
       "A $1.2.3.4 $1 $d $SMP \n"},
  };
  for (const row& r : rows) EXPECT_EQ(format_line(r.entry, r.ending), r.line) << r.name;
}

TEST(ListFormat, ALineReadBackFormatsToTheSameBytes) {
  const std::string lines[] = {
      "Lab-1 $192.168.1.20 $10001 $Parallel Port 1 $S## \n",
      "Kept $010.000.000.002 $10002 $Kept 1 $S##\n",
      "Wide $10.0.0.3 $10003 $trailing  $SMP \n",
  };
  for (const std::string& line : lines) {
    std::string text = line;
    for (int round = 0; round < 3; ++round) {
      const std::vector<std::string> fields = cut_fields(text);
      // Ends the test before fields[4] is read from a shorter list.
      ASSERT_EQ(fields.size(), 5u) << text;
      const std::string flags = fields[4].substr(0, FLAGS_LENGTH);
      text = format_line({take_name(fields[0]), fields[1].substr(0, fields[1].size() - 1),
                          fields[2].substr(0, fields[2].size() - 1), fields[3], flags},
                         line.ends_with(" \n") ? line_ending::blank_and_feed : line_ending::feed);
      EXPECT_EQ(text, line) << "round " << round;
    }
  }
}

TEST(ListFormat, VersionLineAndSeparators) {
  EXPECT_TRUE(is_version_line("1.0\n"));
  EXPECT_TRUE(is_version_line("1.05"));
  EXPECT_FALSE(is_version_line("1.1\n"));
  EXPECT_FALSE(is_version_line(""));
  for (const char* text : {"a$b", "a\tb", "a\nb", "a\rb"}) EXPECT_TRUE(holds_separator(text)) << text;
  EXPECT_FALSE(holds_separator("Lab-1: a b#"));
}

}  // namespace
