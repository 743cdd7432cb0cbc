// The printer list file's format, in one place for every reader and writer:
// a version line "1.0", then one line per printer, fields separated by " $":
//
//   name $address $port $description $SMP
//
// (S selected, M added by hand, P permanent; "#" where a flag is off). Lines
// without a "$" are no printer lines. A line of more than LIST_LINE_MAX
// characters is no line the writers make and is skipped whole.
//
// Texts are in the machine's ANSI code page; searches within a line take a
// double-byte character as one character. Pure functions, thread-safe.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* LIST_FILE_NAME = "qlxconf.ini";
inline constexpr const char* LIST_VERSION = "1.0";
// Characters of the longest line a reader takes, its line feed included.
inline constexpr int LIST_LINE_MAX = 1023;
inline constexpr int FLAGS_LENGTH = 3;
// The longest description that reads back whole in every reader: the
// record's 255 characters hold the port number, a colon and the blank
// before the next "$" beside it.
inline constexpr int LIST_DESCRIPTION_MAX = 248;

// Whether a first line is the version line: it begins with "1.0".
bool is_version_line(std::string_view line);

// Cuts a line at every "$", tab and line feed; a run of separators parts two
// fields and never gives an empty one.
std::vector<std::string> cut_fields(std::string_view line);

// The name of a name field: one leading blank skipped, the name ends at the
// next blank.
std::string take_name(std::string_view field);

// The address of an address field in network byte order: four decimal
// octets (leading zeros allowed, never read as octal), ending at the end of
// the field or at white space. 255.255.255.255 when the field is no such
// address.
std::uint32_t parse_address(std::string_view field);

// Whether `part` stands in `line` at the start of a character of the code
// page whose lead bytes are `lead_bytes`.
bool contains_text(std::string_view line, std::string_view part, const std::bitset<256>& lead_bytes);

// Whether a printer line marks its printer selected: one of "SMP", "S##",
// "SM#" or "S#P" anywhere in the line.
bool is_selected_line(std::string_view line, const std::bitset<256>& lead_bytes);

// Whether a text holds a character that parts fields ("$", tab, line feed)
// or ends a line (carriage return).
bool holds_separator(std::string_view text);

struct list_entry {
  std::string name;
  std::string address;      // dotted decimal, as shown or typed
  std::string port;         // decimal
  std::string description;  // without the port number and colon
  std::string flags;        // up to three of "S", "M", "P"; blank or "#" where off
};

// One printer line with its line feed. The blank in front of each " $" is
// the separator: a description that already ends with one (as every
// description read back from the file does) gets no second one, so reading
// and writing a list any number of times gives the same bytes. A "$", tab or
// line end in the description is written as a blank. Flags that
// are off are written as "#", three always.
//
// How a line ends after its flags: with the line feed alone (the lines the
// search merges into the list), or with a blank before it (the lines the
// printers dialog saves).
enum class line_ending { feed, blank_and_feed };
std::string format_line(const list_entry& entry, line_ending ending);
