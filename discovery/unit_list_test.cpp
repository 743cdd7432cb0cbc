/*
 * Checks the unit search on hand-built SNMP answers, with no network. Fixture tests pass bytes
 * from probe_answer to take_probe_answer, mostly through the answer helper, which carries the
 * returned count into the next call so that the list in units_ grows. Names depend on discovery
 * settings shared by the whole process, and answers from other devices go to a global array, so
 * SetUp sets both before each test.
 */
#include "discovery/unit_list.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "discovery/discovery_settings.h"
#include "discovery/snmp_messages.h"
#include "platform/registry.h"
#include "platform/testing/stdout_capture.h"
#include "platform/testing/temp_machine.h"

namespace {

sockaddr_in from(const char* address) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(161);
  a.sin_addr.s_addr = ::inet_addr(address);
  return a;
}

// The encoded lengths hold only for six hardware bytes: 42 bytes precede them, which makes 48, and
// the outer length 0x2E is 46, the 48 less its own two-byte header.
std::vector<BYTE> probe_answer(std::initializer_list<BYTE> hardware) {
  std::vector<BYTE> answer = {0x30, 0x2E, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',  'b',  'l',  'i',
                              'c',  0xA2, 0x21, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00,
                              0x30, 0x16, 0x30, 0x14, 0x06, 0x0A, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x02,
                              0x02, 0x01, 0x06, 0x01, 0x04, 0x06};
  for (const BYTE b : hardware) answer.push_back(b);
  return answer;
}

class UnitListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disc_set_program(disc_program::korrin);
    disc_set_defaults("KSV_", "Printer", "HP MIO Printer", 10000, NAMING_SERIAL);
    other_responder_count = 0;
  }
  int answer(const char* address, std::initializer_list<BYTE> hardware, int capacity = 100) {
    const std::vector<BYTE> bytes = probe_answer(hardware);
    count_ = take_probe_answer(community_, units_, count_, capacity, bytes.data(), static_cast<int>(bytes.size()), from(address));
    return count_;
  }

  plat::testing::temp_machine machine_;  // the community name is a setting of the machine
  const community_name community_{{'p', 'u', 'b', 'l', 'i', 'c'}};
  // One slot more than the default capacity of 100.
  unit_record units_[101]{};
  int count_ = 0;
};

TEST(HardwareAddress, BitReversalAndSerialNumbers) {
  // 0x12 is 00010010 and reverses to 01001000, 0x48. The last three reversed bytes, 0x482C6A, are
  // 4729962, and the shift by 3 gives 591245.
  hardware_address reversed = {0x40, 0x7E, 0x83, 0x12, 0x34, 0x56};
  bit_reverse(reversed);
  const hardware_address expected = {0x02, 0x7E, 0xC1, 0x48, 0x2C, 0x6A};
  EXPECT_EQ(std::memcmp(reversed, expected, 6), 0);
  EXPECT_EQ(serial_number(reversed), 591245u);
  const hardware_address unit = {0x02, 0x7E, 0xC1, 0x01, 0xE2, 0x40};
  EXPECT_EQ(serial_number(unit), 15432u);
  const hardware_address highest = {0x02, 0x7E, 0xC1, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(serial_number(highest), 2097151u);
}

TEST_F(UnitListTest, NamesByNamingMode) {
  struct row {
    int mode;
    const char* name;
  };
  // The hardware address used below ends in 0x01E240, 123456, which shifted right by 3 is 15432,
  // padded to six digits. Serial naming takes the prefix SN set in the loop; unit naming gives
  // KSV_ despite it.
  const row rows[] = {{NAMING_SERIAL, "SN015432"}, {NAMING_ADDRESS, "10.231.1.100"}, {NAMING_DNS, "10.231.1.100"},
                      {NAMING_UNIT_NAME, "KSV_015432"}};
  for (const row& r : rows) {
    disc_set_defaults("SN", "Printer", "HP MIO Printer", 10000, r.mode);
    // Without this reset the address would already be listed and keep the previous mode's name.
    count_ = 0;
    ASSERT_EQ(answer("10.231.1.100", {0x02, 0x7E, 0xC1, 0x01, 0xE2, 0x40}), 1) << r.mode;
    EXPECT_STREQ(units_[0].name, r.name) << r.mode;
    EXPECT_EQ(ntohs(units_[0].port), 10000) << r.mode;
    EXPECT_EQ(units_[0].state, 0);
  }
  // Relies on the last row having left NAMING_UNIT_NAME in force.
  disc_set_defaults("SN", "Printer", "HP MIO Printer", 10000, 7);
  EXPECT_EQ(disc_settings().naming_mode, NAMING_UNIT_NAME) << "mode 7 leaves the mode as it was";
}

TEST_F(UnitListTest, SevenDigitSerialNumbers) {
  // Six digits are a minimum width, so a seventh is kept.
  ASSERT_EQ(answer("10.231.1.100", {0x02, 0x7E, 0xC1, 0xFF, 0xFF, 0xFF}), 1);
  EXPECT_STREQ(units_[0].name, "KSV_2097151");
}

TEST_F(UnitListTest, PrefixesDecideWhatAnAnswerIs) {
  answer("10.231.1.100", {0x02, 0x7E, 0xC1, 0x00, 0x00, 0x08});
  // 40 7E 83 is 02 7E C1 with the bits of each byte reversed, so this is a unit too.
  answer("10.231.1.101", {0x40, 0x7E, 0x83, 0x12, 0x34, 0x56});
  answer("10.231.1.102", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
  ASSERT_EQ(count_, 2);
  EXPECT_STREQ(units_[1].name, "KSV_591245");
  ASSERT_EQ(other_responder_count, 1);
  EXPECT_EQ(other_responders[0].sin_addr.s_addr, ::inet_addr("10.231.1.102"));
}

TEST_F(UnitListTest, AUnitAnsweringTwiceIsListedOnce) {
  answer("10.231.1.100", {0x02, 0x7E, 0xC1, 0x00, 0x00, 0x08});
  // This answer alone would give KSV_000002, as 0x10 shifted by 3 is 2.
  answer("10.231.1.100", {0x02, 0x7E, 0xC1, 0x00, 0x00, 0x10});
  ASSERT_EQ(count_, 1);
  EXPECT_STREQ(units_[0].name, "KSV_000001") << "the first answer wins";
}

TEST_F(UnitListTest, AFullListSaysListOverflow) {
  plat::testing::stdout_capture printed;
  // Eight neighbouring values of i share a serial number, yet all are listed because duplicates go
  // by address. Only the 101st answer overflows.
  for (int i = 0; i < 101; ++i) {
    char address[32];
    std::snprintf(address, sizeof address, "10.231.1.%d", i + 1);
    answer(address, {0x02, 0x7E, 0xC1, 0x00, 0x00, static_cast<BYTE>(i)}, 100);
  }
  EXPECT_EQ(printed.text(), "List overflow.\n");
  EXPECT_EQ(count_, 100);
}

TEST_F(UnitListTest, TheCommunityNameIsASetting) {
  plat::reg_key handle = 0;
  plat::reg_create_key(plat::HKEY_LOCAL_MACHINE, "SOFTWARE\\DEZ_ID\\IP-QLX\\2.60", plat::KEY_ALL_ACCESS, &handle,
                       nullptr);
  plat::reg_set_value(handle, "SNMP Community", plat::REG_SZ, reinterpret_cast<const BYTE*>("secret"), 7);
  plat::reg_close_key(handle);
  const community_name community = disc_community();
  EXPECT_EQ(std::string(community.bytes, 6), "secret");
  // The answer still carries public, as long as the new community name, so the bytes must differ
  // for it to be refused.
  const std::vector<BYTE> bytes = probe_answer({0x02, 0x7E, 0xC1, 0x00, 0x00, 0x08});
  EXPECT_EQ(take_probe_answer(community, units_, 0, 100, bytes.data(), 48, from("10.231.1.100")), 0);
}

}  // namespace
