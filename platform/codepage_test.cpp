/*
 * Checks the conversions between the machine's ANSI code page and UTF-16 against tables that spell
 * out both forms of a text. A table row gets a temp_machine of its own wherever the code page
 * varies, and the setting is written to the registry before the first conversion, since
 * ansi_code_page() reads it at the call. Output buffers start out full of guard values, which
 * reveal a write past the capacity or a terminator nobody asked for. Failures are judged by a
 * return of 0 together with the last error, cleared beforehand so that a stale value cannot pass.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/machine_settings.h"
#include "platform/registry.h"
#include "platform/testing/temp_machine.h"

namespace plat {
namespace {

// No text in the table contains this unit, so finding it intact shows that the element was not
// written.
constexpr char16_t WIDE_GUARD = 0xAAAA;
constexpr char ANSI_GUARD = '#';

// Sets the machine's ANSI code page; null keeps the default.
void use_code_page(const char* name) {
  // With nothing written, ansi_code_page() falls back to UTF-8.
  if (name == nullptr) return;
  reg_key key = 0;
  // On failure ASSERT_EQ leaves this function only; the calling test carries on with the failure
  // recorded.
  ASSERT_EQ(reg_create_key(HKEY_LOCAL_MACHINE, MACHINE_SETTINGS_KEY, KEY_ALL_ACCESS, &key, nullptr), 0);
  // The size of a REG_SZ value counts its terminating zero, so "CP1252" is stored as 7 bytes.
  EXPECT_EQ(reg_set_value(key, "ANSI Code Page", REG_SZ, reinterpret_cast<const BYTE*>(name),
                          static_cast<DWORD>(std::string(name).size() + 1)),
            0);
  reg_close_key(key);
}

// One text in both forms. The tests convert it in either direction, so a new row must survive both
// without loss.
struct text_row {
  const char* name;
  const char* code_page;  // null: the default
  std::string ansi;
  std::u16string wide;
};

// The same texts in both code pages, where they have the same characters.
const std::vector<text_row>& texts() {
  // The two forms often differ in length: the accented word is 5 bytes in UTF-8 and 4 in CP1252,
  // but 4 units in both cases. The row beyond the BMP is 4 + 6 = 10 bytes, and 2 + 6 = 8 units
  // because its first character is a surrogate pair.
  static const std::vector<text_row> rows = {
      {"ASCII, default code page", nullptr, "Printer on FAKE-1", u"Printer on FAKE-1"},
      {"ASCII, CP1252", "CP1252", "Printer on FAKE-1", u"Printer on FAKE-1"},
      {"Cafe accent, UTF-8", nullptr, "Caf\xC3\xA9", u"Caf\u00E9"},
      {"Cafe accent, CP1252", "CP1252", "Caf\xE9", u"Caf\u00E9"},
      {"explicit UTF-8", "UTF-8", "Caf\xC3\xA9", u"Caf\u00E9"},
      {"euro sign, CP1252 (not Latin-1)", "CP1252", "\x80 5", u"\u20AC 5"},
      {"beyond the BMP, UTF-8", nullptr, "\xF0\x9F\x96\xA8 ready", u"\U0001F5A8 ready"},
      {"empty, default code page", nullptr, "", u""},
      {"empty, CP1252", "CP1252", "", u""},
  };
  return rows;
}

TEST(Codepage, CodePageNameComesFromTheMachine) {
  {
    // The inner scope ends this machine before the next one is made, so the two checks do not
    // share a setting.
    testing::temp_machine machine;
    EXPECT_EQ(ansi_code_page(), "UTF-8");
  }
  testing::temp_machine machine;
  use_code_page("CP1252");
  EXPECT_EQ(ansi_code_page(), "CP1252");
}

TEST(Codepage, LeadBytesOfTheMachinesCodePage) {
  // `others` samples bytes that must not be leads. Where `leads` is empty, the count at the end of
  // the loop extends that to all 256 bytes.
  struct row {
    const char* code_page;  // null: the default
    std::vector<int> leads;
    std::vector<int> others;
  } rows[] = {
      {nullptr, {}, {0x41, 0x83, 0xC3, 0xE3}},
      {"utf8", {}, {0xC3}},
      {"CP1252", {}, {0x83, 0xE0}},
      {"CP932", {0x81, 0x83, 0x9F, 0xE0, 0xFC}, {0x41, 0x53, 0x80, 0xA0, 0xDF}},
  };
  // The CP932 row probes the edges of its two lead ranges, 0x81 to 0x9F and 0xE0 to 0xFC: 0x80,
  // 0xA0 and 0xDF lie just outside them. The "utf8" row relies on ansi_lead_bytes() ignoring case
  // and hyphens when it recognises UTF-8.
  for (const row& r : rows) {
    const std::string name = r.code_page != nullptr ? r.code_page : "default";
    testing::temp_machine machine;
    use_code_page(r.code_page);
    const std::bitset<256> lead = ansi_lead_bytes();
    for (const int b : r.leads) EXPECT_TRUE(lead.test(static_cast<std::size_t>(b))) << name << " " << b;
    for (const int b : r.others) EXPECT_FALSE(lead.test(static_cast<std::size_t>(b))) << name << " " << b;
    if (r.leads.empty()) {
      EXPECT_EQ(lead.count(), 0u) << name;
    }
  }
}

TEST(Codepage, AnsiToWideWithTerminator) {
  for (const text_row& r : texts()) {
    testing::temp_machine machine;
    use_code_page(r.code_page);
    // A length of -1 takes in the terminating zero, so the accented word needs 4 + 1 = 5 units and
    // the empty text needs 1.
    const int needed = static_cast<int>(r.wide.size()) + 1;
    EXPECT_EQ(ansi_to_wide(r.ansi.c_str(), -1, nullptr, 0), needed) << r.name;

    // One element more than the capacity passed below, to hold the guard.
    std::vector<char16_t> out(static_cast<std::size_t>(needed) + 1, WIDE_GUARD);
    ASSERT_EQ(ansi_to_wide(r.ansi.c_str(), -1, out.data(), needed), needed) << r.name;
    EXPECT_EQ(std::u16string(out.data(), r.wide.size()), r.wide) << r.name;
    EXPECT_EQ(out[r.wide.size()], u'\0') << r.name;
    EXPECT_EQ(out[static_cast<std::size_t>(needed)], WIDE_GUARD) << r.name << ": wrote past the capacity";
  }
}

TEST(Codepage, AnsiToWideWithExplicitLength) {
  for (const text_row& r : texts()) {
    if (r.ansi.empty()) continue;  // a length of 0 is a caller error (below)
    testing::temp_machine machine;
    use_code_page(r.code_page);
    // Bytes after the given length are not part of the text.
    const std::string longer = r.ansi + "tail";
    const int length = static_cast<int>(r.ansi.size());
    const int needed = static_cast<int>(r.wide.size());
    EXPECT_EQ(ansi_to_wide(longer.c_str(), length, nullptr, 0), needed) << r.name;

    std::vector<char16_t> out(static_cast<std::size_t>(needed) + 1, WIDE_GUARD);
    // The capacity leaves room for one unit beyond the text, so a terminator added by mistake
    // would fit and would overwrite the guard.
    ASSERT_EQ(ansi_to_wide(longer.c_str(), length, out.data(), needed + 1), needed) << r.name;
    EXPECT_EQ(std::u16string(out.data(), r.wide.size()), r.wide) << r.name;
    EXPECT_EQ(out[r.wide.size()], WIDE_GUARD) << r.name << ": no terminator is added";
  }
}

TEST(Codepage, AnsiToWideRefusesAShortBuffer) {
  for (const text_row& r : texts()) {
    testing::temp_machine machine;
    use_code_page(r.code_page);
    const int needed = ansi_to_wide(r.ansi.c_str(), -1, nullptr, 0);
    ASSERT_GT(needed, 0) << r.name;
    if (needed == 1) continue;  // no capacity between 0 (the size query) and 1
    // The buffer really has `needed` elements while the call is told of one fewer, so an overrun
    // by one lands on the last guard and not outside the vector.
    std::vector<char16_t> out(static_cast<std::size_t>(needed), WIDE_GUARD);
    set_last_error(0);
    EXPECT_EQ(ansi_to_wide(r.ansi.c_str(), -1, out.data(), needed - 1), 0) << r.name;
    EXPECT_EQ(get_last_error(), ERROR_INSUFFICIENT_BUFFER) << r.name;
    EXPECT_EQ(out[static_cast<std::size_t>(needed) - 1], WIDE_GUARD) << r.name << ": wrote past the capacity";
  }
}

TEST(Codepage, WideToAnsiWithTerminator) {
  for (const text_row& r : texts()) {
    testing::temp_machine machine;
    use_code_page(r.code_page);
    // Counted in bytes here: the row beyond the BMP needs 10 + 1 = 11, although its source is 8
    // units and a terminator.
    const int needed = static_cast<int>(r.ansi.size()) + 1;
    EXPECT_EQ(wide_to_ansi(r.wide.c_str(), -1, nullptr, 0), needed) << r.name;

    std::string out(static_cast<std::size_t>(needed) + 1, ANSI_GUARD);
    ASSERT_EQ(wide_to_ansi(r.wide.c_str(), -1, out.data(), needed), needed) << r.name;
    EXPECT_EQ(out.substr(0, r.ansi.size()), r.ansi) << r.name;
    EXPECT_EQ(out[r.ansi.size()], '\0') << r.name;
    EXPECT_EQ(out[static_cast<std::size_t>(needed)], ANSI_GUARD) << r.name << ": wrote past the capacity";
  }
}

TEST(Codepage, WideToAnsiWithExplicitLength) {
  for (const text_row& r : texts()) {
    if (r.wide.empty()) continue;
    testing::temp_machine machine;
    use_code_page(r.code_page);
    const std::u16string longer = r.wide + u"tail";
    // The length counts UTF-16 units, not characters: a surrogate pair adds 2, and a length that
    // split it would not convert.
    const int length = static_cast<int>(r.wide.size());
    const int needed = static_cast<int>(r.ansi.size());
    EXPECT_EQ(wide_to_ansi(longer.c_str(), length, nullptr, 0), needed) << r.name;

    std::string out(static_cast<std::size_t>(needed) + 1, ANSI_GUARD);
    ASSERT_EQ(wide_to_ansi(longer.c_str(), length, out.data(), needed + 1), needed) << r.name;
    EXPECT_EQ(out.substr(0, r.ansi.size()), r.ansi) << r.name;
    EXPECT_EQ(out[r.ansi.size()], ANSI_GUARD) << r.name << ": no terminator is added";
  }
}

TEST(Codepage, WideToAnsiRefusesAShortBuffer) {
  for (const text_row& r : texts()) {
    testing::temp_machine machine;
    use_code_page(r.code_page);
    const int needed = wide_to_ansi(r.wide.c_str(), -1, nullptr, 0);
    ASSERT_GT(needed, 0) << r.name;
    if (needed == 1) continue;
    std::string out(static_cast<std::size_t>(needed), ANSI_GUARD);
    set_last_error(0);
    // deliver() compares the sizes before it copies, so a refused call leaves the buffer
    // untouched. The check below looks at the last byte, the one beyond the stated capacity.
    EXPECT_EQ(wide_to_ansi(r.wide.c_str(), -1, out.data(), needed - 1), 0) << r.name;
    EXPECT_EQ(get_last_error(), ERROR_INSUFFICIENT_BUFFER) << r.name;
    EXPECT_EQ(out[static_cast<std::size_t>(needed) - 1], ANSI_GUARD) << r.name << ": wrote past the capacity";
  }
}

TEST(Codepage, BytesThatAreNoCharacterDoNotConvert) {
  struct row {
    const char* name;
    const char* code_page;
    std::string ansi;
  } rows[] = {
      {"byte FF in UTF-8", nullptr, "ab\xFF"},
      {"UTF-8 sequence cut short", nullptr, "Caf\xC3"},
      {"stray continuation byte", nullptr, "\x80"},
      {"encoded surrogate", nullptr, "\xED\xA0\x80"},
      {"0x81 has no CP1252 character", "CP1252", "a\x81"},
      {"unknown code page", "NO-SUCH-CODE-PAGE", "abc"},
  };
  for (const row& r : rows) {
    testing::temp_machine machine;
    use_code_page(r.code_page);
    char16_t out[32];
    // The two lengths fail in different ways. With -1 the terminator follows the bad bytes, so the
    // sequence cut short is broken by a zero; with the exact length the input simply ends inside
    // it. convert() returns nothing for both.
    for (const int length : {-1, static_cast<int>(r.ansi.size())}) {
      // A capacity of 0 must fail too: the size is taken from the converted bytes, so text that
      // does not convert has no size to report.
      for (const int cap : {0, 32}) {
        set_last_error(0);
        EXPECT_EQ(ansi_to_wide(r.ansi.c_str(), length, cap == 0 ? nullptr : out, cap), 0)
            << r.name << ", length " << length << ", cap " << cap;
        // The unknown code page gives the same error, because convert() also returns nothing when
        // iconv_open() fails.
        EXPECT_EQ(get_last_error(), ERROR_NO_UNICODE_TRANSLATION) << r.name << ", length " << length;
      }
    }
  }
}

TEST(Codepage, UnitsThatHaveNoAnsiFormDoNotConvert) {
  struct row {
    const char* name;
    const char* code_page;
    std::u16string wide;
  } rows[] = {
      {"lone high surrogate", nullptr, {u'a', char16_t(0xD800), u'b'}},
      {"lone low surrogate", nullptr, {char16_t(0xDC00), u'b'}},
      {"omega has no CP1252 byte", "CP1252", u"\u03A9"},
      {"unknown code page", "NO-SUCH-CODE-PAGE", u"abc"},
  };
  for (const row& r : rows) {
    testing::temp_machine machine;
    use_code_page(r.code_page);
    char out[32];
    for (const int length : {-1, static_cast<int>(r.wide.size())}) {
      for (const int cap : {0, 32}) {
        set_last_error(0);
        EXPECT_EQ(wide_to_ansi(r.wide.c_str(), length, cap == 0 ? nullptr : out, cap), 0)
            << r.name << ", length " << length << ", cap " << cap;
        EXPECT_EQ(get_last_error(), ERROR_NO_UNICODE_TRANSLATION) << r.name << ", length " << length;
      }
    }
  }
}

TEST(Codepage, CallerErrorsAreInvalidParameters) {
  testing::temp_machine machine;
  // Eight elements hold "abc" and its terminator with room to spare, so a refusal cannot come from
  // a short buffer.
  char16_t wide[8];
  char ansi[8];
  struct row {
    const char* name;
    // Kept as a function so that the call runs inside the loop, after the last error is cleared,
    // and not while the table is being built.
    std::function<int()> call;
  } rows[] = {
      {"ansi: null source", [&] { return ansi_to_wide(nullptr, -1, nullptr, 0); }},
      {"ansi: length 0", [&] { return ansi_to_wide("abc", 0, wide, 8); }},
      {"ansi: length 0, size query", [&] { return ansi_to_wide("abc", 0, nullptr, 0); }},
      {"ansi: length -2", [&] { return ansi_to_wide("abc", -2, wide, 8); }},
      {"ansi: negative capacity", [&] { return ansi_to_wide("abc", -1, wide, -1); }},
      {"ansi: capacity without destination", [&] { return ansi_to_wide("abc", -1, nullptr, 8); }},
      {"wide: null source", [&] { return wide_to_ansi(nullptr, -1, nullptr, 0); }},
      {"wide: length 0", [&] { return wide_to_ansi(u"abc", 0, ansi, 8); }},
      {"wide: length -2", [&] { return wide_to_ansi(u"abc", -2, ansi, 8); }},
      {"wide: negative capacity", [&] { return wide_to_ansi(u"abc", -1, ansi, -1); }},
      {"wide: capacity without destination", [&] { return wide_to_ansi(u"abc", -1, nullptr, 8); }},
  };
  for (const row& r : rows) {
    set_last_error(0);
    EXPECT_EQ(r.call(), 0) << r.name;
    EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER) << r.name;
  }
}

TEST(Codepage, ThreadsConvertAtOnce) {
  testing::temp_machine machine;
  use_code_page("CP1252");
  std::vector<std::thread> threads;
  // Each thread counts in an element of its own, so no lock is needed. The vector must keep its
  // size while threads run, as they hold a reference to it.
  std::vector<int> good(4, 0);
  for (std::size_t t = 0; t < good.size(); ++t) {
    threads.emplace_back([&good, t] {
      for (int i = 0; i < 25; ++i) {
        char16_t wide[8] = {};
        char ansi[8] = {};
        // In CP1252 the word is 4 bytes and 4 units, so with the terminator both directions return
        // 5.
        if (ansi_to_wide("Caf\xE9", -1, wide, 8) == 5 && wide_to_ansi(wide, -1, ansi, 8) == 5 &&
            std::string(ansi) == "Caf\xE9") {
          ++good[t];
        }
      }
    });
  }
  // The counts may be read only after the joins; before them the reads would race with the
  // threads.
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < good.size(); ++t) EXPECT_EQ(good[t], 25) << "thread " << t;
}

}  // namespace
}  // namespace plat
