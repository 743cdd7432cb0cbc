/*
 * Checks how KivEnumPorts lays out port structures and their texts in a caller's buffer, at levels
 * 1 and 2 and under platform ids 1 and 2. Each test writes a printer list and initialises the
 * monitor first. Several then call twice: size 0 yields the needed byte count, and a buffer of
 * that size receives the ports. The layout expected is structures from the front, texts from the
 * end downwards and 4096 untouched bytes between.
 */
#include <cstring>

#include "monitor/testing/monitor_test_support.h"
#include "platform/last_error.h"
#include "platform/spooler.h"
#include "platform/version.h"

namespace {

constexpr DWORD P1 = sizeof(plat::port_info_1);
constexpr DWORD P2 = sizeof(plat::port_info_2);

class PortEnumTest : public MonitorTest {
 protected:
  // Two printers whose names have 8 and 10 characters.
  void two_printers(const char* platform) {
    set_machine("Platform Id", platform);
    write_list({printer_line("Printer1", 10001), printer_line("Printer-10", 10002)});
    ASSERT_TRUE(initialize());
  }
  // `size` is taken by value and apart from the buffer, so a test can pass `needed` both as the
  // size and as the variable the call writes.
  BOOL enumerate(DWORD level, std::vector<BYTE>& buffer, DWORD size, DWORD& needed, DWORD& returned) {
    return KivEnumPorts(nullptr, level, buffer.data(), size, &needed, &returned);
  }
};

TEST_F(PortEnumTest, SizeAskedWithAnEmptyBuffer) {
  struct row {
    const char* platform;
    DWORD level;
    DWORD needed;
  };
  const DWORD description = sizeof("Parallel Port 1 ");  // 16 characters and the terminator
  const DWORD monitor = sizeof("Network Printer Redirector");
  // Platform 2 takes two bytes a character and two spare bytes per text: the 9 bytes of "Printer1"
  // become 2 * 9 + 2 = 20, the 11 of "Printer-10" become 24. The 4096 is added once to the total,
  // not per port.
  const row rows[] = {
      {"1", 1, (P1 + 9) + (P1 + 11) + 4096},
      {"2", 1, (P1 + 20) + (P1 + 24) + 4096},
      {"1", 2, (P2 + 9 + monitor + description) + (P2 + 11 + monitor + description) + 4096},
      {"2", 2, (P2 + 20 + (2 * monitor + 2) + (2 * description + 2)) + (P2 + 24 + (2 * monitor + 2) + (2 * description + 2)) + 4096},
  };
  for (const row& r : rows) {
    two_printers(r.platform);
    std::vector<BYTE> buffer;
    // Starting `returned` at 7 shows that the call itself writes the 0 expected below.
    DWORD needed = 0, returned = 7;
    plat::set_last_error(0);
    EXPECT_FALSE(enumerate(r.level, buffer, 0, needed, returned)) << r.platform << "/" << r.level;
    EXPECT_EQ(plat::get_last_error(), plat::ERROR_INSUFFICIENT_BUFFER) << r.platform << "/" << r.level;
    EXPECT_EQ(needed, r.needed) << r.platform << "/" << r.level;
    EXPECT_EQ(returned, 0u) << r.platform << "/" << r.level;
  }
}

TEST_F(PortEnumTest, SecondCallFillsTheBufferAndLeaves4096BytesInTheMiddle) {
  for (const char* platform : {"1", "2"}) {
    two_printers(platform);
    DWORD needed = 0, returned = 0;
    std::vector<BYTE> none;
    enumerate(1, none, 0, needed, returned);
    // The 0xEE fill makes bytes the call leaves alone recognisable in the loop below.
    std::vector<BYTE> buffer(needed, 0xEE);
    ASSERT_TRUE(enumerate(1, buffer, needed, needed, returned)) << platform;
    ASSERT_EQ(returned, 2u);
    plat::port_info_1 first{}, second{};
    // The name pointers in these copies still point into `buffer`, so they can be compared with
    // its addresses.
    std::memcpy(&first, buffer.data(), P1);
    std::memcpy(&second, buffer.data() + P1, P1);
    EXPECT_EQ(plat::spool_text_to_ansi(first.name), "Printer1") << platform;
    EXPECT_EQ(plat::spool_text_to_ansi(second.name), "Printer-10") << platform;
    // The texts sit at the end, the first port's highest; between the
    // structures and the lowest text nothing was written.
    EXPECT_LT(static_cast<BYTE*>(second.name), static_cast<BYTE*>(first.name));
    const BYTE* lowest = static_cast<BYTE*>(second.name);
    // On platform 2 the second text starts 20 + 24 = 44 bytes below the end of a buffer of 2 * P1
    // + 44 + 4096 bytes, which leaves 4096 above the structures.
    EXPECT_EQ(lowest - (buffer.data() + 2 * P1), 4096) << platform;
    for (const BYTE* b = buffer.data() + 2 * P1; b < lowest; ++b) ASSERT_EQ(*b, 0xEE) << platform;
    if (std::string(platform) == "2") {
      // Two free bytes above every UTF-16 text.
      const BYTE* end = buffer.data() + buffer.size();
      EXPECT_EQ(static_cast<BYTE*>(first.name), end - 2 * 9 - 2);
    } else {
      EXPECT_EQ(static_cast<BYTE*>(first.name), buffer.data() + buffer.size() - 9);
    }
  }
}

TEST_F(PortEnumTest, LevelTwoDescribesEachPort) {
  two_printers("2");
  DWORD needed = 0, returned = 0;
  std::vector<BYTE> none;
  enumerate(2, none, 0, needed, returned);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(enumerate(2, buffer, needed, needed, returned));
  ASSERT_EQ(returned, 2u);
  for (DWORD i = 0; i < returned; ++i) {
    plat::port_info_2 info{};
    std::memcpy(&info, buffer.data() + i * P2, P2);
    EXPECT_EQ(plat::spool_text_to_ansi(info.monitor_name), "Network Printer Redirector");
    EXPECT_EQ(plat::spool_text_to_ansi(info.description), "Parallel Port 1 ");
    EXPECT_EQ(info.port_type, 0u);
    EXPECT_EQ(info.reserved, 0u);
  }
}

TEST_F(PortEnumTest, BufferForTheFirstPortOnly) {
  two_printers("1");
  // Exactly the first port's share: that port is counted in `returned` although the call fails,
  // and `needed` still covers both ports.
  std::vector<BYTE> buffer(P1 + 9);
  DWORD needed = 0, returned = 0;
  EXPECT_FALSE(enumerate(1, buffer, static_cast<DWORD>(buffer.size()), needed, returned));
  EXPECT_EQ(returned, 1u);
  EXPECT_EQ(needed, (P1 + 9) + (P1 + 11) + 4096);
  EXPECT_TRUE(traced("NOT ENOUGH SPACE!! storage_avail = 0 size = " + std::to_string(P1 + 11)));
}

TEST_F(PortEnumTest, InvalidLevelSetsNoError) {
  two_printers("2");
  std::vector<BYTE> buffer(8192);
  DWORD needed = 1234, returned = 5;
  // 42 and 1234 must survive the call, while the 5 in `returned` must become 0.
  plat::set_last_error(42);
  EXPECT_FALSE(enumerate(3, buffer, 8192, needed, returned));
  EXPECT_EQ(plat::get_last_error(), 42u);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(needed, 1234u) << "not written";
  EXPECT_TRUE(traced("KivEnumPorts() called with invalid level."));
}

TEST_F(PortEnumTest, NoSelectedPrinters) {
  write_list({printer_line("Off", 10001, "###")});
  ASSERT_TRUE(initialize());
  std::vector<BYTE> buffer;
  DWORD needed = 0, returned = 9;
  // Succeeds with size 0 although `needed` comes back as 4096: the extra bytes are reported even
  // without ports, but lacking them is no error.
  EXPECT_TRUE(enumerate(1, buffer, 0, needed, returned));
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(needed, 4096u);
}

TEST_F(PortEnumTest, ConversionBufferIsTracedInHex) {
  two_printers("2");
  DWORD needed = 0, returned = 0;
  std::vector<BYTE> none;
  enumerate(1, none, 0, needed, returned);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(enumerate(1, buffer, needed, needed, returned));
  // The last conversion ("Printer-10") and the zeros after it: 30 groups,
  // a line feed after the 21st.
  std::string expected = "0050 0072 0069 006E 0074 0065 0072 002D 0031 0030 ";
  // `i` counts groups from 0 and the ten characters are groups 0 to 9, so `i == 20` is the 21st
  // group.
  for (int i = 10; i < 30; ++i) expected += i == 20 ? "0000 \n" : "0000 ";
  EXPECT_TRUE(traced(expected));
}

}  // namespace
