// qreg: looks at and changes the registry of the stand-in machine named by
// QUILLON_ROOT.
//
//   qreg list KEY
//   qreg read KEY VALUE
//   qreg write KEY VALUE [--type sz|dword|binary] DATA
//   qreg delete KEY [VALUE]
//
// KEY is a path below HKEY_LOCAL_MACHINE, levels separated by backslashes,
// optionally starting with "HKLM\" or "HKEY_LOCAL_MACHINE\". An empty VALUE
// names the key's default value.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error_text.h"
#include "platform/registry.h"

namespace {

using plat::reg_key;

// Turns one command line into one operation on the registry below HKEY_LOCAL_MACHINE. main() picks
// the command by its word and argument count, and parse_key() splits a key into the form shown in
// messages and the path given to the registry calls. Reading commands go through open_existing()
// and query(), then plain() or described() make the bytes printable. write_value() parses its own
// options and converts the data before it touches the registry, so refused arguments leave nothing
// behind. Exit codes are 0 for done, 1 for a failed operation and 2 for bad arguments.
constexpr LONG OK = 0;
// The registry calls return a signed LONG while the error constants are used as DWORD, so this
// cast keeps comparisons between the two in one type.
constexpr LONG code(DWORD error) { return static_cast<LONG>(error); }

constexpr const char* usage_text =
    "usage: qreg list KEY\n"
    "       qreg read KEY VALUE\n"
    "       qreg write KEY VALUE [--type sz|dword|binary] DATA\n"
    "       qreg delete KEY [VALUE]\n"
    "KEY is a path below HKEY_LOCAL_MACHINE (backslashes between levels,\n"
    "\"HKLM\\\" in front allowed); DATA of a binary value is hex bytes.\n";

int usage() {
  std::fputs(usage_text, stderr);
  return 2;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "qreg: %s\n", message.c_str());
  return 1;
}

// Gives the particular reason first, then the usage text, and ends with exit code 2 where fail()
// gives 1.
int bad_argument(const std::string& message) {
  std::fprintf(stderr, "qreg: %s\n", message.c_str());
  return usage();
}

int registry_error(std::string_view what, LONG rc) {
  return fail(std::string(what) + ": " + plat::error_text(static_cast<DWORD>(rc)));
}

// Compares byte by byte without regard to case. The casts to unsigned char are needed because
// tolower is undefined for negative values other than EOF, which a plain char above 0x7f can be.
bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A key as the user named it, and its path below HKEY_LOCAL_MACHINE.
struct key_name {
  // As typed, root name included, but without trailing backslashes; used in messages and as the
  // prefix of listed subkeys.
  std::string shown;
  // Empty when the user named the root itself.
  std::string path;
};

// For example, "HKLM\Software\A\" gives shown "HKLM\Software\A" and path "Software\A". Text
// without a root name is taken as a path already below the root.
key_name parse_key(std::string_view text) {
  while (!text.empty() && text.back() == '\\') text.remove_suffix(1);
  key_name key{std::string(text), {}};
  for (std::string_view root : {"HKEY_LOCAL_MACHINE", "HKLM"}) {
    // The root name must be the whole text or be followed by a backslash, so "HKLMX" stays an
    // ordinary key.
    if (text.size() >= root.size() && same_letters(text.substr(0, root.size()), root) &&
        (text.size() == root.size() || text[root.size()] == '\\')) {
      // Removes the root name and its backslash. For a bare "HKLM" that would be 5 characters out
      // of 4, which is undefined for remove_prefix, so the count is capped at the text's size.
      text.remove_prefix(std::min(text.size(), root.size() + 1));
      break;
    }
  }
  key.path = std::string(text);
  return key;
}

// Closes a registry handle when it goes out of scope.
class open_key {
 public:
  open_key() = default;
  ~open_key() {
    if (handle != 0) plat::reg_close_key(handle);
  }
  // A copy would hold the same handle and close it a second time.
  open_key(const open_key&) = delete;
  open_key& operator=(const open_key&) = delete;
  // Zero means nothing was opened, and the destructor then closes nothing. Callers pass its
  // address to the open and create calls.
  reg_key handle = 0;
};

std::string type_name(DWORD type) {
  switch (type) {
    case plat::REG_NONE: return "REG_NONE";
    case plat::REG_SZ: return "REG_SZ";
    case plat::REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case plat::REG_BINARY: return "REG_BINARY";
    case plat::REG_DWORD: return "REG_DWORD";
    case plat::REG_MULTI_SZ: return "REG_MULTI_SZ";
    // Types without a name here still list, with their number: type 11 becomes REG_TYPE_11.
    default: return "REG_TYPE_" + std::to_string(type);
  }
}

std::string hex_bytes(const std::vector<BYTE>& data) {
  std::string out;
  char cell[4];
  for (const BYTE byte : data) {
    std::snprintf(cell, sizeof cell, "%02x", byte);
    if (!out.empty()) out += ' ';
    out += cell;
  }
  return out;
}

bool is_text(DWORD type) { return type == plat::REG_SZ || type == plat::REG_EXPAND_SZ; }

// Text up to its terminating zero.
std::string text_of(const std::vector<BYTE>& data) {
  std::string text(data.begin(), data.end());
  // Without a zero byte, find gives npos and substr keeps the whole text, so unterminated data is
  // printed in full.
  return text.substr(0, text.find('\0'));
}

std::optional<DWORD> dword_of(DWORD type, const std::vector<BYTE>& data) {
  // A REG_DWORD whose data is not four bytes long gives no number, and plain() then shows it as
  // hex bytes.
  if (type != plat::REG_DWORD || data.size() != 4) return std::nullopt;
  // The lowest byte comes first: 78 56 34 12 gives 0x12345678. The top byte is widened to DWORD
  // before the shift because 0x80 or more shifted by 24 does not fit a signed int.
  return static_cast<DWORD>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24);
}

// A value for `read`: text, decimal for a DWORD, hex bytes for the rest.
std::string plain(DWORD type, const std::vector<BYTE>& data) {
  if (is_text(type)) return text_of(data);
  if (const auto number = dword_of(type, data)) return std::to_string(*number);
  return hex_bytes(data);
}

// A value for `list`: as for `read`, with a DWORD also in hex.
std::string described(DWORD type, const std::vector<BYTE>& data) {
  if (const auto number = dword_of(type, data)) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", *number);
    return std::to_string(*number) + " (" + hex + ")";
  }
  return plain(type, data);
}

// Asks for the size, then fetches the data, and starts over if the value outgrew the buffer
// between the two calls. On success data holds exactly the stored bytes. The registry code is
// returned as it came, so the caller words the message.
LONG query(reg_key key, const std::string& name, DWORD* type, std::vector<BYTE>* data) {
  for (;;) {
    DWORD size = 0;
    LONG rc = plat::reg_query_value(key, name.c_str(), type, nullptr, &size);
    if (rc != OK) return rc;
    // data() of an empty vector may be null, and a null buffer is how the call above asks for the
    // size alone.
    data->resize(size + 1);  // a buffer even for an empty value
    rc = plat::reg_query_value(key, name.c_str(), type, data->data(), &size);
    if (rc == code(plat::ERROR_MORE_DATA)) continue;  // it grew meanwhile
    data->resize(size);
    return rc;
  }
}

// Enumerates names with reg_enum_key or reg_enum_value, growing the buffer
// as needed. Returns ERROR_SUCCESS once the walk is over.
template <typename Enum>
LONG each_name(Enum&& enumerate, std::vector<std::string>* names) {
  std::vector<char> buffer(256);
  // The index moves on only after a name is stored, so a retry with a larger buffer asks for the
  // same entry again.
  for (DWORD index = 0;;) {
    auto size = static_cast<DWORD>(buffer.size());
    const LONG rc = enumerate(index, buffer.data(), &size);
    if (rc == code(plat::ERROR_NO_MORE_ITEMS)) return OK;
    if (rc == code(plat::ERROR_MORE_DATA)) {
      // At least doubling, 256 to 512 and so on, makes each retry larger even if the reported size
      // did not grow.
      buffer.resize(std::max<std::size_t>(size, buffer.size() * 2));
      continue;
    }
    if (rc != OK) return rc;
    // After a successful call size is the length of the name, so the string is built from it and
    // not from a terminator.
    names->emplace_back(buffer.data(), size);
    ++index;
  }
}

// Returns an exit code, not a registry code. Non-zero means the message is already printed and the
// caller has just to pass the status on. The handle goes to the caller's open_key, which closes
// it.
int open_existing(const key_name& key, DWORD access, open_key* out) {
  const LONG rc = plat::reg_open_key(plat::HKEY_LOCAL_MACHINE, key.path.c_str(), access, &out->handle);
  if (rc == code(plat::ERROR_FILE_NOT_FOUND)) return fail("no such key: " + key.shown);
  if (rc != OK) return registry_error(key.shown, rc);
  return 0;
}

// Both sets of names are gathered before anything is printed, so a failed enumeration leaves
// standard output empty. A value that fails to read later can still end a listing partway.
int list_key(const key_name& key) {
  open_key open;
  if (const int status = open_existing(key, plat::KEY_READ, &open)) return status;
  std::vector<std::string> subkeys;
  LONG rc = each_name([&](DWORD i, char* name, DWORD* size) { return plat::reg_enum_key(open.handle, i, name, size); },
                      &subkeys);
  if (rc != OK) return registry_error(key.shown, rc);
  std::vector<std::string> values;
  rc = each_name(
      [&](DWORD i, char* name, DWORD* size) { return plat::reg_enum_value(open.handle, i, name, size, nullptr); },
      &values);
  if (rc != OK) return registry_error(key.shown, rc);

  // An empty key text gets no prefix, as a lone backslash would otherwise stand before each
  // subkey.
  const std::string prefix = key.shown.empty() ? std::string() : key.shown + "\\";
  for (const std::string& name : subkeys) std::printf("%s%s\\\n", prefix.c_str(), name.c_str());
  for (const std::string& name : values) {
    DWORD type = 0;
    std::vector<BYTE> data;
    rc = query(open.handle, name, &type, &data);
    if (rc != OK) return registry_error(key.shown + " " + name, rc);
    std::printf("  %s  %s  %s\n", name.empty() ? "(default)" : name.c_str(), type_name(type).c_str(),
                described(type, data).c_str());
  }
  return 0;
}

int read_value(const key_name& key, const std::string& value) {
  open_key open;
  if (const int status = open_existing(key, plat::KEY_READ, &open)) return status;
  DWORD type = 0;
  std::vector<BYTE> data;
  const LONG rc = query(open.handle, value, &type, &data);
  if (rc == code(plat::ERROR_FILE_NOT_FOUND)) return fail("no such value: " + value + " in " + key.shown);
  if (rc != OK) return registry_error(key.shown, rc);
  std::printf("%s\n", plain(type, data).c_str());
  return 0;
}

// Accepts unsigned decimal or 0x hex up to 0xffffffff, with no sign, blanks or suffix. A bare "0x"
// is too short to count as hex and fails on its "x" as a decimal digit.
std::optional<DWORD> parse_number(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    number = number * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    // Checking after each digit keeps the number within 32 bits before the next multiplication, so
    // the 64-bit value cannot overflow. "0x100000000" is refused at its ninth digit.
    if (number > 0xffffffffu) return std::nullopt;
  }
  return static_cast<DWORD>(number);
}

// Hex bytes; blanks between them are allowed ("01 02 ff" or "0102ff").
std::optional<std::vector<BYTE>> parse_hex(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    digits += c;
  }
  // Digits are paired after blanks are dropped, so "0 1" is the single byte 01, while "123" leaves
  // half a byte and is refused.
  if (digits.size() % 2 != 0) return std::nullopt;
  std::vector<BYTE> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<BYTE>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Options may stand before, between or after the three positional arguments, and the last --type
// wins. After "--" the rest is positional, which is how data such as "--type" can be written.
int write_value(const std::vector<std::string>& args) {
  std::string type = "sz";
  std::vector<std::string> positional;
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--type") {
      if (i + 1 == args.size()) return bad_argument("--type needs sz, dword or binary");
      type = args[++i];
    } else if (options && arg.rfind("--type=", 0) == 0) {
      type = arg.substr(7);
    } else {
      positional.push_back(arg);
    }
  }
  // Key, value name and data must all be given, but an empty string counts as given, so the
  // default value and empty text can be written.
  if (positional.size() != 3) return usage();
  const key_name key = parse_key(positional[0]);
  const std::string& value = positional[1];
  const std::string& text = positional[2];

  DWORD reg_type = plat::REG_SZ;
  std::vector<BYTE> data;
  if (type == "sz") {
    data.assign(text.c_str(), text.c_str() + text.size() + 1);  // with its terminating zero
  } else if (type == "dword") {
    const auto number = parse_number(text);
    if (!number) return bad_argument("not a 32-bit number: " + text);
    reg_type = plat::REG_DWORD;
    // Stores the lowest byte first whatever the host's byte order, the layout dword_of() reads
    // back: 42 becomes 2a 00 00 00.
    for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<BYTE>(*number >> shift));
  } else if (type == "binary") {
    const auto bytes = parse_hex(text);
    if (!bytes) return bad_argument("not hex bytes: " + text);
    reg_type = plat::REG_BINARY;
    data = *bytes;
  } else {
    return bad_argument("unknown type: " + type);
  }

  open_key open;
  // Comes after the conversions above, each of which returns on bad data, so a refused write does
  // not create the key.
  LONG rc = plat::reg_create_key(plat::HKEY_LOCAL_MACHINE, key.path.c_str(), plat::KEY_ALL_ACCESS, &open.handle,
                                 nullptr);
  if (rc != OK) return registry_error(key.shown, rc);
  rc = plat::reg_set_value(open.handle, value.c_str(), reg_type, data.data(), static_cast<DWORD>(data.size()));
  if (rc != OK) return registry_error(key.shown + " " + value, rc);
  return 0;
}

// No value means the key with its whole tree; an empty string means just the default value. Mixing
// up the two would delete far more than was asked.
int delete_entry(const key_name& key, const std::optional<std::string>& value) {
  if (!value) {
    // The path is empty for "", "HKLM" and "HKLM\" alike, so the check is on path and not on the
    // text as typed.
    if (key.path.empty()) return fail("will not delete the whole registry");
    const LONG rc = plat::reg_delete_tree(plat::HKEY_LOCAL_MACHINE, key.path.c_str());
    if (rc == code(plat::ERROR_FILE_NOT_FOUND)) return fail("no such key: " + key.shown);
    if (rc != OK) return registry_error(key.shown, rc);
    return 0;
  }
  open_key open;
  if (const int status = open_existing(key, plat::KEY_ALL_ACCESS, &open)) return status;
  const LONG rc = plat::reg_delete_value(open.handle, value->c_str());
  if (rc == code(plat::ERROR_FILE_NOT_FOUND)) return fail("no such value: " + *value + " in " + key.shown);
  if (rc != OK) return registry_error(key.shown, rc);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string& command = args[0];
  const std::size_t count = args.size() - 1;
  if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(usage_text, stdout);
    return 0;
  }
  if (command == "list" && count == 1) return list_key(parse_key(args[1]));
  if (command == "read" && count == 2) return read_value(parse_key(args[1]), args[2]);
  // Passed on without a count check because --type and "--" change the number of arguments;
  // write_value() counts what is left.
  if (command == "write") return write_value({args.begin() + 1, args.end()});
  if (command == "delete" && count == 1) return delete_entry(parse_key(args[1]), std::nullopt);
  if (command == "delete" && count == 2) return delete_entry(parse_key(args[1]), args[2]);
  return usage();
}
