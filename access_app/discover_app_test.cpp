/*
 * Checks the mode choice, the port test, the exit codes and the data file's text. held_port
 * supplies both kinds of port from real sockets: a busy one while the object lives, a free one
 * once it is gone. The run tests switch searches off through the registry, so they end with a
 * message instead of opening a browser. The last test fills the global unit table by hand and
 * compares the written file byte for byte.
 */
#include "access_app/discover_app.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "access_app/discover_strings.h"
#include "access_app/gateway_connection.h"
#include "access_app/gateway_listener.h"
#include "access_app/unit_data_file.h"
#include "common/settings_store.h"
#include "dialogs/application.h"
#include "discovery/unit_descriptions.h"
#include "platform/drives.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/program.h"
#include "platform/testing/scripted_message_boxes.h"
#include "platform/testing/temp_machine.h"

namespace {

// One extra character is enough for the normal mode: "-install " with its trailing space matches
// neither switch.
TEST(DiscoverCommandLine, TheWholeLineInAnyLetterCase) {
  struct row {
    const char* line;
    discover_mode mode;
  };
  const row rows[] = {
      {"-install", discover_mode::install},     {"-INSTALL", discover_mode::install},
      {"-Install", discover_mode::install},     {"-Configure", discover_mode::configure},
      {"-CONFIGURE", discover_mode::configure}, {"", discover_mode::normal},
      {"-install ", discover_mode::normal},     {" -install", discover_mode::normal},
      {"-install x", discover_mode::normal},    {"-Configure now", discover_mode::normal},
      {"install", discover_mode::normal},       {"-Config", discover_mode::normal},
  };
  for (const row& r : rows) EXPECT_EQ(discover_mode_of(r.line), r.mode) << "\"" << r.line << "\"";
}

// A TCP socket of the test's own, bound to a free port of the loopback
// address's any-address; closed with the object.
class held_port {
 public:
  // Port 0 in the zeroed address lets the system pick a free port, which getsockname then reads
  // back. The socket never listens; being bound is enough to make another plain bind to that port
  // fail.
  held_port() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~held_port() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  held_port(const held_port&) = delete;
  held_port& operator=(const held_port&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port that was free a moment ago.
int free_port() {
  const held_port port;
  return port.port();
}

TEST(CheckGatewayPort, TakesTheFirstFreePortOfTwo) {
  plat::testing::temp_machine machine;
  plat::testing::manual_clock clock;
  dlg::set_application_title(DISCOVER_TITLE);
  // Both objects outlive the loop below, so their ports stay taken for each row.
  const held_port busy;
  const held_port also_busy;
  struct row {
    const char* name;
    int first;
    int second;
    int result;
    std::size_t sleeps;
    const char* message;
  };
  // In "second free" the first bind fails, one sleep is recorded, and the bind to the free port
  // gives 0 without a message. In "first free" the busy second port is never tried, so nothing
  // sleeps.
  const row rows[] = {
      {"first free", free_port(), busy.port(), 0, 0, nullptr},
      {"second free", busy.port(), free_port(), 0, 1, nullptr},
      {"both taken", busy.port(), also_busy.port(), -1, 1, "Unable to start IPX to IP gateway."},
  };
  for (const row& r : rows) {
    // New for each row, so that shown() holds the boxes of this row alone.
    plat::testing::scripted_message_boxes boxes;
    // The clock is shared by the rows and its list keeps growing, so a row is judged by the
    // difference: the last row starts at 1 and ends at 2.
    const std::size_t sleeps_before = clock.sleeps().size();
    EXPECT_EQ(check_gateway_port(r.first, r.second), r.result) << r.name;
    EXPECT_EQ(clock.sleeps().size() - sleeps_before, r.sleeps) << r.name;
    if (r.sleeps == 1) {
      EXPECT_EQ(clock.sleeps().back(), std::chrono::milliseconds(2000)) << r.name;
    }
    if (r.message == nullptr) {
      EXPECT_TRUE(boxes.shown().empty()) << r.name;
    } else {
      ASSERT_EQ(boxes.shown().size(), 1u) << r.name;
      // rfind from position 0 can match only at the start, which makes this a prefix test; the
      // full message goes on about the HTTP server.
      EXPECT_EQ(boxes.shown()[0].text.rfind(r.message, 0), 0u) << r.name;
      EXPECT_EQ(boxes.shown()[0].caption, "discover") << r.name;
    }
  }
}

// The port was free at the check and taken before the gateway bound it.
TEST(CheckGatewayPort, AGatewayPortTakenSinceTheCheckEndsTheGatewayAtOnce) {
  plat::testing::temp_machine machine;
  // In a normal run check_gateway_port starts the stack; this test calls run_gateway directly and
  // has to do it itself.
  ASSERT_EQ(plat::wsa_startup(plat::make_version(1, 1), nullptr), 0);
  const held_port busy;
  gateway_port.store(busy.port());
  EXPECT_EQ(run_gateway(), GATEWAY_BIND_FAILED);
  // gateway_port is global, so the busy port would otherwise carry over into later tests.
  gateway_port.store(GATEWAY_PORT);
  plat::wsa_cleanup();
}

void set(const char* name, const std::string& value) {
  // The length counts the terminating null: "no" is passed with 3.
  ASSERT_EQ(kiv_set_registry_string(KAV_KEY, name, value.c_str(), static_cast<int>(value.size() + 1)), 0);
}

TEST(DiscoverRun, WithBothSearchesOffEndsWithoutAPage) {
  plat::testing::temp_machine machine;
  plat::testing::scripted_message_boxes boxes;
  set("Enable IP Search", "no");
  set("Enable IPX Search", "NO");
  // With a free port the port test passes, so the -1 below comes from the empty search. The
  // default 34 lies below 1024, a range Linux normally keeps for privileged processes.
  gateway_port.store(free_port());
  CDiscoverApp app("");
  EXPECT_EQ(app.InitInstance(), FALSE);
  EXPECT_EQ(app.ExitInstance(), -1);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "No network printers found on network.");
  EXPECT_FALSE(plat::path_exists("C:\\kav-disc.htm"));
  EXPECT_FALSE(plat::path_exists("C:\\kavhelp.htm"));
}

TEST(DiscoverRun, InstallWithoutIpUnitsWritesNoFile) {
  plat::testing::temp_machine machine;
  plat::testing::scripted_message_boxes boxes;
  set("Enable IP Search", "No");
  set("Data File Directory", "C:\\");
  CDiscoverApp app("-INSTALL");
  app.InitInstance();
  // "-install" ends with -1 whether or not a file was written, so the message and the absent file
  // are what tell the outcome.
  EXPECT_EQ(app.ExitInstance(), -1);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "No network printers found on network.");
  EXPECT_FALSE(plat::path_exists("C:\\ipunit.dat"));
}

TEST(UnitDataFile, OneLinePerNamedUnitInListOrder) {
  plat::testing::temp_machine machine;
  const char* const units[][3] = {
      {"Lab", "10.0.0.7", "Print Server P1 P2"}, {"", "10.0.0.8", "unnamed"}, {"Hall", "10.0.1.9", "MIO"}};
  for (int i = 0; i < 3; ++i) {
    // The table is global; clearing the record first removes whatever an earlier test left in it.
    disc_ip_units[i] = unit_record{};
    std::strcpy(disc_ip_units[i].name, units[i][0]);
    disc_ip_units[i].address = ::inet_addr(units[i][1]);
    std::strcpy(disc_ip_units[i].description, units[i][2]);
  }
  // The 3 counts table entries, not lines: the unit without a name is passed over and two lines
  // come out. Each field is followed by a space, even the last one before the line end.
  ASSERT_EQ(write_unit_lines("C:\\ipunit.dat", 3), 0);
  EXPECT_EQ(plat::testing::read_whole_file(plat::host_path("C:\\ipunit.dat")),
            "Lab ,10.0.0.7 ,Print Server P1 P2 \r\nHall ,10.0.1.9 ,MIO \r\n");
  EXPECT_EQ(write_unit_lines("C:\\no-such-folder\\ipunit.dat", 3), -1);
}

}  // namespace
