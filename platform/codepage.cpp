#include "platform/codepage.h"

#include <iconv.h>

#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/last_error.h"
#include "platform/machine_settings.h"
#include "platform/win_types.h"

namespace plat {
namespace {

constexpr const char* utf16_name = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// Runs one whole conversion through iconv; nothing when the input does not
// convert. The output holds raw bytes of the target encoding.
std::optional<std::string> convert(const char* to, const char* from, std::string_view input) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string output(input.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(input.data());
  std::size_t in_left = input.size();
  char* out = output.data();
  std::size_t out_left = output.size();
  std::optional<std::string> result;
  if (::iconv(cd, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1) &&
      ::iconv(cd, nullptr, nullptr, &out, &out_left) != static_cast<std::size_t>(-1)) {
    output.resize(output.size() - out_left);
    result = std::move(output);
  }
  ::iconv_close(cd);
  return result;
}

template <typename Char>
std::basic_string_view<Char> source_text(const Char* src, int src_len) {
  if (src_len >= 0) return {src, static_cast<std::size_t>(src_len)};
  std::size_t n = 0;
  while (src[n] != Char{}) ++n;
  return {src, n + 1};  // with its terminator
}

// Copies `units` elements into dst (or only counts them when dst_cap is 0).
template <typename Char>
int deliver(const std::string& bytes, Char* dst, int dst_cap) {
  const int units = static_cast<int>(bytes.size() / sizeof(Char));
  if (dst_cap == 0) return units;
  if (units > dst_cap) {
    set_last_error(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, bytes.data(), bytes.size());
  return units;
}

// As the product's conversions: no source, an empty or negative source length
// other than -1, or a destination capacity without a destination is a caller
// error, never an empty success that leaves the last error as it was.
bool valid_call(const void* src, int src_len, const void* dst, int dst_cap) {
  return src != nullptr && src_len != 0 && src_len >= -1 && dst_cap >= 0 && (dst_cap == 0 || dst != nullptr);
}

}  // namespace

std::string ansi_code_page() { return machine_setting("ANSI Code Page", "UTF-8"); }

std::bitset<256> ansi_lead_bytes() {
  std::bitset<256> lead;
  const std::string page = ansi_code_page();
  std::string name;
  for (const char c : page) {
    if (c != '-' && c != '_') name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (name == "UTF8") return lead;
  iconv_t cd = ::iconv_open(utf16_name, page.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return lead;
  // A byte that begins a character of more than one byte converts alone as
  // an incomplete sequence.
  for (int byte = 0x80; byte < 0x100; ++byte) {
    char in_byte = static_cast<char>(byte);
    char16_t out[4];
    char* in = &in_byte;
    std::size_t in_left = 1;
    char* out_at = reinterpret_cast<char*>(out);
    std::size_t out_left = sizeof out;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(cd, &in, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1) && errno == EINVAL) {
      lead.set(static_cast<std::size_t>(byte));
    }
  }
  ::iconv_close(cd);
  return lead;
}

int ansi_to_wide(const char* src, int src_len, char16_t* dst, int dst_cap) {
  if (!valid_call(src, src_len, dst, dst_cap)) {
    set_last_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto text = source_text(src, src_len);
  const auto bytes = convert(utf16_name, ansi_code_page().c_str(), text);
  if (!bytes) {
    set_last_error(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return deliver(*bytes, dst, dst_cap);
}

int wide_to_ansi(const char16_t* src, int src_len, char* dst, int dst_cap) {
  if (!valid_call(src, src_len, dst, dst_cap)) {
    set_last_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto text = source_text(src, src_len);
  const std::string_view raw(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
  const auto bytes = convert(ansi_code_page().c_str(), utf16_name, raw);
  if (!bytes) {
    set_last_error(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return deliver(*bytes, dst, dst_cap);
}

}  // namespace plat
