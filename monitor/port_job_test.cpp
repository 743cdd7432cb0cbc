#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <vector>

#include "monitor/port_finish.h"
#include "monitor/testing/monitor_test_support.h"
#include "platform/last_error.h"
#include "platform/spooler.h"
#include "platform/testing/descriptor_count.h"
#include "platform/testing/manual_clock.h"

namespace {

class PortJobTest : public MonitorTest {
 protected:
  // A list with one selected printer on `port` of 127.0.0.1 and the monitor
  // initialised; the platform id is the test's.
  void one_printer(int port, const char* platform = "2") {
    set_machine("Platform Id", platform);
    write_list({printer_line("Lab-1", port), printer_line("Lab-2", port, "###")});
    ASSERT_TRUE(initialize());
  }
  plat::port_handle_t open_and_start(const char* name = "Lab-1") {
    plat::port_handle_t handle = -1;
    EXPECT_TRUE(table_.open_port(spooler_text(name).get(), &handle));
    EXPECT_TRUE(table_.start_doc_port(handle, spooler_text("Lab printer").get(), 7, 1, nullptr));
    return handle;
  }
  DWORD write(plat::port_handle_t handle, const std::string& bytes, BOOL expected = TRUE) {
    DWORD written = 12345;
    EXPECT_EQ(table_.write_port(handle, reinterpret_cast<const BYTE*>(bytes.data()),
                                static_cast<DWORD>(bytes.size()), &written),
              expected);
    return written;
  }
  void finish(plat::port_handle_t handle) {
    EXPECT_TRUE(table_.end_doc_port(handle));
    EXPECT_TRUE(table_.close_port(handle));
  }
};

std::string random_bytes(std::size_t size) {
  std::mt19937 generator(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// A port on loopback where nothing listens.
int closed_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

TEST_F(PortJobTest, AJobArrivesWholeInPiecesOf51Sends) {
  for (const char* platform : {"2", "1"}) {
    loopback_unit unit;
    one_printer(unit.port(), platform);
    const plat::port_handle_t handle = open_and_start();
    const std::string job = random_bytes(30000);
    EXPECT_EQ(write(handle, job), 26112u) << platform;
    EXPECT_EQ(port_table[handle].port_state, PORT_CONNECTED);
    EXPECT_EQ(write(handle, job.substr(26112)), 30000u - 26112u) << platform;
    EXPECT_EQ(write(handle, job.substr(0, 100)), 100u) << platform;
    finish(handle);
    EXPECT_EQ(unit.received(), job + job.substr(0, 100)) << platform;
    EXPECT_TRUE(traced("30000 bytes to write."));
    EXPECT_TRUE(traced("Printer at address 127.0.0.1 [" + std::to_string(unit.port()) + "]."));
  }
}

TEST_F(PortJobTest, WindowsNtOpensTheSpoolerPrinterAndMarksTheJobSent) {
  struct row {
    const char* platform;
    bool nt_steps;
  };
  for (const row& r : {row{"2", true}, row{"1", false}}) {
    clear_traces();
    loopback_unit unit;
    one_printer(unit.port(), r.platform);
    const plat::port_handle_t handle = open_and_start();
    finish(handle);
    EXPECT_EQ(traced("Lab printer"), r.nt_steps) << r.platform;
    EXPECT_EQ(traced("KivEndDocPort() setting JOB_CONTROL_SENT_TO_PRINTER."), r.nt_steps) << r.platform;
    // The stand-in spooler knows no printer "Lab printer": the job goes on.
    EXPECT_EQ(count_traced("OpenPrinter() returned 0, error = 1801, handle = 0") > 0, r.nt_steps) << r.platform;
  }
}

TEST_F(PortJobTest, OpeningPorts) {
  loopback_unit unit;
  one_printer(unit.port());
  struct row {
    const char* name;
    BOOL result;
    DWORD error;
  };
  const std::string long_name(60, 'x');
  const row rows[] = {
      {"Lab-1", TRUE, 0},
      {"Lab-2", FALSE, plat::ERROR_UNKNOWN_PORT},  // listed, not selected
      {"lab-1", FALSE, plat::ERROR_UNKNOWN_PORT},
      {"Nowhere", FALSE, plat::ERROR_UNKNOWN_PORT},
      {long_name.c_str(), FALSE, plat::ERROR_UNKNOWN_PORT},
  };
  for (const row& r : rows) {
    const int reloads = count_traced("update_printer_list() called.");
    plat::port_handle_t handle = -1;
    EXPECT_EQ(table_.open_port(spooler_text(r.name).get(), &handle), r.result) << r.name;
    EXPECT_EQ(plat::get_last_error(), r.error) << r.name;
    EXPECT_EQ(count_traced("update_printer_list() called.") - reloads, r.result ? 0 : 1)
        << r.name << ": a miss reloads the list once";
    if (r.result) {
      EXPECT_TRUE(table_.close_port(handle));
    }
  }
}

TEST_F(PortJobTest, TwentyHandlesThenAFreedOneIsReused) {
  loopback_unit unit;
  one_printer(unit.port());
  std::vector<plat::port_handle_t> handles;
  for (int i = 0; i < PORT_COUNT; ++i) {
    plat::port_handle_t handle = -1;
    ASSERT_TRUE(table_.open_port(spooler_text("Lab-1").get(), &handle));
    EXPECT_EQ(handle, i);
    handles.push_back(handle);
  }
  ASSERT_TRUE(table_.start_doc_port(handles[3], spooler_text("p").get(), 1, 1, nullptr));
  plat::port_handle_t extra = -1;
  EXPECT_FALSE(table_.open_port(spooler_text("Lab-1").get(), &extra));
  EXPECT_EQ(plat::get_last_error(), plat::ERROR_INVALID_HANDLE);
  EXPECT_TRUE(traced("Unable to find free port handle."));

  // A port in a job cannot be closed, and stays in its job.
  EXPECT_FALSE(table_.close_port(handles[3]));
  EXPECT_EQ(plat::get_last_error(), plat::ERROR_INVALID_HANDLE);
  EXPECT_EQ(port_table[3].port_state, PORT_STARTED);

  EXPECT_TRUE(table_.close_port(handles[12]));
  ASSERT_TRUE(table_.open_port(spooler_text("Lab-1").get(), &extra));
  EXPECT_EQ(extra, 12);
  EXPECT_TRUE(table_.end_doc_port(handles[3]));
  for (const plat::port_handle_t handle : handles) EXPECT_TRUE(table_.close_port(handle));
}

TEST_F(PortJobTest, InvalidHandlesAreRefusedByEveryEntry) {
  loopback_unit unit;
  one_printer(unit.port());
  plat::port_handle_t open_only = -1;
  ASSERT_TRUE(table_.open_port(spooler_text("Lab-1").get(), &open_only));
  BYTE data[4] = {};
  DWORD count = 0;
  for (const plat::port_handle_t handle : {plat::port_handle_t{-1}, plat::port_handle_t{20}, plat::port_handle_t{5}}) {
    struct row {
      const char* entry;
      BOOL result;
    };
    const row rows[] = {
        {"start", table_.start_doc_port(handle, spooler_text("p").get(), 1, 1, nullptr)},
        {"write", table_.write_port(handle, data, 4, &count)},
        {"read", table_.read_port(handle, data, 4, &count)},
        {"end", table_.end_doc_port(handle)},
        {"close", table_.close_port(handle)},
    };
    for (const row& r : rows) {
      EXPECT_FALSE(r.result) << r.entry << " " << handle;
    }
    EXPECT_EQ(plat::get_last_error(), plat::ERROR_INVALID_HANDLE);
  }
  // A port that is open but has no job takes no data.
  EXPECT_FALSE(table_.write_port(open_only, data, 4, &count));
  EXPECT_FALSE(table_.end_doc_port(open_only));
  EXPECT_TRUE(table_.close_port(open_only));
}

TEST_F(PortJobTest, EndRightAfterStartConnectsNothing) {
  loopback_unit unit;
  one_printer(unit.port());
  const plat::port_handle_t handle = open_and_start();
  finish(handle);
  EXPECT_FALSE(traced("Printer at address 127.0.0.1 [" + std::to_string(unit.port()) + "]."));
}

TEST_F(PortJobTest, UnreachableUnitGivesNoBytesAfterTheWaitAndIsTriedAgain) {
  plat::testing::manual_clock clock;
  one_printer(closed_port());
  const plat::port_handle_t handle = open_and_start();
  EXPECT_EQ(write(handle, "data"), 0u);
  EXPECT_EQ(clock.sleeps(), std::vector{std::chrono::milliseconds(5000)});
  EXPECT_EQ(plat::get_last_error(), 0u);
  EXPECT_EQ(port_table[handle].port_state, PORT_STARTED);
  EXPECT_TRUE(traced("connect() failed.  error = 10061."));
  EXPECT_TRUE(traced("Unable to connect, KivWritePort() returning."));
  // The spooler gives the job up: it never reached its unit, so it is not sent.
  finish(handle);
  EXPECT_FALSE(traced("KivEndDocPort() setting JOB_CONTROL_SENT_TO_PRINTER."));
}

TEST_F(PortJobTest, AConnectThatFailsLeavesNoSocketOpen) {
  plat::testing::manual_clock clock;
  one_printer(closed_port());
  const plat::port_handle_t handle = open_and_start();
  const int descriptors = plat::testing::open_descriptor_count();
  for (int attempt = 0; attempt < 3; ++attempt) EXPECT_EQ(write(handle, "data"), 0u);
  EXPECT_EQ(plat::testing::open_descriptor_count(), descriptors);
  EXPECT_EQ(count_traced("connect() failed.  error = 10061."), 3);
  finish(handle);
}

TEST_F(PortJobTest, ReadingWaitsForTheUnit) {
  loopback_unit unit;
  one_printer(unit.port());
  const plat::port_handle_t handle = open_and_start();
  BYTE buffer[64];
  DWORD read = 99;
  {
    plat::testing::manual_clock clock;
    EXPECT_TRUE(table_.read_port(handle, buffer, sizeof buffer, &read));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(clock.sleeps(), std::vector{std::chrono::milliseconds(2000)});
  }
  EXPECT_TRUE(traced("Nothing read, KivReadPort() returning."));

  unit.reply("PJL status");
  EXPECT_TRUE(table_.read_port(handle, buffer, sizeof buffer, &read));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read), "PJL status");
  EXPECT_TRUE(traced("KivReadPort() read 10 bytes.\n"));
  finish(handle);
}

TEST_F(PortJobTest, AUnitThatTakesNothingMakesTheWriteReturnAfter51Sends) {
  plat::testing::manual_clock clock;
  loopback_unit unit(loopback_unit::mode::never_read);
  one_printer(unit.port());
  const plat::port_handle_t handle = open_and_start();
  const std::string job = random_bytes(26112);
  // Once the socket is full every send would block: the call waits 10 ms
  // after each of its 51 sends and reports what it sent, finally nothing.
  DWORD written = 1;
  for (int calls = 0; written > 0 && calls < 1000; ++calls) written = write(handle, job);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(traced("Flow control encountered on write."));
  EXPECT_EQ(port_table[handle].port_state, PORT_CONNECTED);
  const auto sleeps = clock.sleeps();
  ASSERT_GE(sleeps.size(), 51u);
  EXPECT_EQ(sleeps.front(), std::chrono::milliseconds(10));

  // The end of the document waits for the unit as long as it makes no
  // progress, then gives the job up: the unit never had all of it.
  EXPECT_TRUE(table_.end_doc_port(handle));
  const auto waited = clock.sleeps().size() - sleeps.size();
  EXPECT_GE(waited * std::chrono::milliseconds(10), FINISH_STALL_LIMIT);
  EXPECT_EQ(count_traced("KivEndDocPort() setting JOB_CONTROL_RESTART."), 1);
  EXPECT_FALSE(traced("KivEndDocPort() setting JOB_CONTROL_SENT_TO_PRINTER."));
  EXPECT_TRUE(table_.close_port(handle));
}

// The unit has read the whole job but leaves the connection open: once it
// has been quiet for the stall limit, every byte acknowledged counts as sent.
TEST_F(PortJobTest, AUnitThatKeepsTheConnectionOpenWithEverythingTakenGetsTheJobSent) {
  plat::testing::manual_clock clock;
  loopback_unit unit(loopback_unit::mode::keep_open);
  one_printer(unit.port());
  const plat::port_handle_t handle = open_and_start();
  const std::string job = random_bytes(20000);
  EXPECT_EQ(write(handle, job), job.size());
  DWORD unacknowledged = 1;
  while (unacknowledged > 0) {
    ASSERT_EQ(plat::ws_ioctl_unacknowledged(port_table[handle].socket, &unacknowledged), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(table_.end_doc_port(handle));
  EXPECT_TRUE(traced("Printer took the whole job but kept the connection open."));
  EXPECT_TRUE(traced("KivEndDocPort() setting JOB_CONTROL_SENT_TO_PRINTER."));
  EXPECT_FALSE(traced("KivEndDocPort() setting JOB_CONTROL_RESTART."));
  EXPECT_TRUE(table_.close_port(handle));
  EXPECT_EQ(unit.received(), job);
}

// How the end of a document reports the job: sent only when the unit took
// every byte, a restart when the unit lost the connection first.
TEST_F(PortJobTest, EndOfDocumentReportsWhatTheUnitDidWithTheJob) {
  struct row {
    const char* name;
    loopback_unit::mode unit;
    const char* platform;
    std::size_t bytes;
    bool sent;
  };
  const row rows[] = {
      {"read and closed", loopback_unit::mode::take_all, "2", 30000, true},
      {"one byte, read and closed", loopback_unit::mode::take_all, "2", 1, true},
      {"reset before the end was read", loopback_unit::mode::reset_at_end, "2", 30000, false},
      {"a few bytes, reset before the end was read", loopback_unit::mode::reset_at_end, "2", 300, false},
      {"reset before the end was read, Windows 95", loopback_unit::mode::reset_at_end, "1", 30000, false},
  };
  for (const row& r : rows) {
    clear_traces();
    loopback_unit unit(r.unit);
    one_printer(unit.port(), r.platform);
    const plat::port_handle_t handle = open_and_start();
    const std::string job = random_bytes(r.bytes);
    for (std::size_t sent = 0; sent < job.size();) sent += write(handle, job.substr(sent));
    plat::set_last_error(99);
    EXPECT_TRUE(table_.end_doc_port(handle)) << r.name;
    EXPECT_EQ(plat::get_last_error(), 0u) << r.name;
    EXPECT_EQ(port_table[handle].port_state, PORT_OPEN) << r.name;
    EXPECT_TRUE(traced("KivEndDocPort() returning successfully.")) << r.name;
    const bool nt = std::string(r.platform) == "2";
    EXPECT_EQ(traced("KivEndDocPort() setting JOB_CONTROL_SENT_TO_PRINTER."), r.sent && nt) << r.name;
    EXPECT_EQ(traced("KivEndDocPort() setting JOB_CONTROL_RESTART."), !r.sent) << r.name;
    EXPECT_EQ(traced("Printer took the whole job."), r.sent) << r.name;
    if (!r.sent) {
      EXPECT_TRUE(traced("recv() failed at end of job.  Error = 10054.")) << r.name;
    }
    EXPECT_TRUE(table_.close_port(handle)) << r.name;
    EXPECT_EQ(unit.received(), job) << r.name << ": the unit had every byte either way";
  }
}

TEST_F(PortJobTest, ResetByTheUnitAsksForARestart) {
  plat::testing::manual_clock clock;
  loopback_unit unit(loopback_unit::mode::reset_after_first_bytes);
  one_printer(unit.port());
  const plat::port_handle_t handle = open_and_start();
  const std::string job = random_bytes(26112);
  // The unit resets once it has read: the writes go on until the reset shows.
  DWORD written = 12345;
  while (table_.write_port(handle, reinterpret_cast<const BYTE*>(job.data()), static_cast<DWORD>(job.size()),
                           &written)) {
    written = 12345;
  }
  EXPECT_EQ(written, 12345u) << "no byte count with a reset";
  EXPECT_EQ(count_traced("KivWritePort() setting JOB_CONTROL_RESTART."), 1);
  // The spooler ends the document and starts the job again; the next write
  // connects anew. The job was not sent.
  EXPECT_TRUE(table_.end_doc_port(handle));
  EXPECT_FALSE(traced("KivEndDocPort() setting JOB_CONTROL_SENT_TO_PRINTER."));
  EXPECT_TRUE(table_.close_port(handle));
}

// Whatever ends a connection that has carried bytes of the job, the job
// starts again from its first byte on a new one, and only a connection that
// took it whole gets it reported sent. A connection that fails before any
// byte went out on it is simply made again.
TEST_F(PortJobTest, AConnectionThatFailsLeavesTheJobWholeOnOneConnection) {
  struct row {
    const char* name;
    bool bytes_first;     // bytes of the job went out before the failure
    const char* failure;  // how the send that failed is traced
    int restarts;
  };
  const row rows[] = {
      {"the unit stops answering after taking bytes", true, "send() failed.  Error = 10060,", 1},
      {"the connection cannot send before any byte went out", false, "send() failed.  Error = 10039,", 0},
  };
  for (const row& r : rows) {
    clear_traces();
    loopback_unit unit(loopback_unit::mode::stall_first_connection);
    one_printer(unit.port());
    const plat::port_handle_t handle = open_and_start();
    const std::string job = random_bytes(4 * 1024 * 1024);
    std::size_t sent = 0;
    if (r.bytes_first) {
      // The unit stops reading; its window stays shut, so the probes of it
      // go unanswered as far as the data is concerned and the kernel gives
      // the connection up after the user timeout.
      sent = write(handle, job);
      ASSERT_GT(sent, 0u) << r.name;
      const unsigned user_timeout_ms = 500;
      ASSERT_EQ(::setsockopt(port_table[handle].socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms,
                             sizeof user_timeout_ms),
                0);
    } else {
      // A read connects without sending; the connection is then swapped
      // for a socket that cannot send at all.
      {
        plat::testing::manual_clock clock;
        BYTE nothing[16];
        DWORD read = 0;
        ASSERT_TRUE(table_.read_port(handle, nothing, sizeof nothing, &read)) << r.name;
      }
      const int unsendable = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      ASSERT_GE(::dup2(unsendable, port_table[handle].socket), 0) << r.name;
      ::close(unsendable);
    }
    // The spooler's loop: a write that fails has asked for a restart, so
    // the document ends and the job starts again from its first byte.
    int restarts = 0;
    while (sent < job.size()) {
      DWORD written = 0;
      if (table_.write_port(handle, reinterpret_cast<const BYTE*>(job.data() + sent),
                            static_cast<DWORD>(job.size() - sent), &written)) {
        sent += written;
        continue;
      }
      ++restarts;
      ASSERT_EQ(count_traced("KivWritePort() setting JOB_CONTROL_RESTART."), restarts) << r.name;
      ASSERT_TRUE(table_.end_doc_port(handle)) << r.name;
      EXPECT_FALSE(traced("KivEndDocPort() setting JOB_CONTROL_SENT_TO_PRINTER.")) << r.name;
      ASSERT_TRUE(table_.start_doc_port(handle, spooler_text("Lab printer").get(), 7, 1, nullptr)) << r.name;
      sent = 0;
    }
    finish(handle);
    EXPECT_EQ(restarts, r.restarts) << r.name;
    EXPECT_EQ(count_traced("KivEndDocPort() setting JOB_CONTROL_SENT_TO_PRINTER."), 1) << r.name;
    const auto failed = traces();
    EXPECT_TRUE(std::any_of(failed.begin(), failed.end(),
                            [&](const std::string& line) { return line.rfind(r.failure, 0) == 0; }))
        << r.name;
    EXPECT_TRUE(unit.received() == job) << r.name << ": the second connection has the whole job";
    const auto connections = unit.connections();
    ASSERT_EQ(connections.size(), 2u) << r.name;
    EXPECT_LT(connections[0].size(), job.size()) << r.name;
    EXPECT_EQ(connections[0].empty(), !r.bytes_first) << r.name;
  }
}

// A job waiting for its unit looks its port up in the printer list again at
// each connect: a port gone from the list fails the job, an address changed
// in it is where the job goes.
TEST_F(PortJobTest, AJobWaitingForItsUnitFollowsThePrinterList) {
  plat::testing::manual_clock clock;
  struct row {
    const char* name;
    bool port_stays;
  };
  for (const row& r : {row{"the port is removed", false}, row{"the port's address is changed", true}}) {
    clear_traces();
    one_printer(closed_port());
    const plat::port_handle_t handle = open_and_start();
    EXPECT_EQ(write(handle, "data"), 0u) << r.name;
    EXPECT_EQ(plat::get_port_status("Lab-1").kind, plat::PORT_STATUS_REFUSED) << r.name;
    loopback_unit moved;
    write_list(r.port_stays ? std::vector{printer_line("Lab-1", moved.port())} : std::vector<std::string>{});
    if (r.port_stays) {
      EXPECT_EQ(write(handle, "data"), 4u) << r.name;
      EXPECT_EQ(plat::get_port_status("Lab-1").kind, plat::PORT_STATUS_NONE) << r.name;
    } else {
      DWORD written = 12345;
      EXPECT_FALSE(table_.write_port(handle, reinterpret_cast<const BYTE*>("data"), 4, &written)) << r.name;
      EXPECT_EQ(plat::get_last_error(), plat::ERROR_UNKNOWN_PORT) << r.name;
      EXPECT_TRUE(traced("Unable to find printer in master list.")) << r.name;
    }
    finish(handle);
    EXPECT_EQ(traced("KivEndDocPort() setting JOB_CONTROL_SENT_TO_PRINTER."), r.port_stays) << r.name;
    if (r.port_stays) {
      EXPECT_EQ(moved.received(), "data") << r.name;
    } else {
      EXPECT_TRUE(moved.connections().empty()) << r.name;
    }
  }
}

// What the port tells the spooler of its unit, in words with its address.
TEST_F(PortJobTest, ThePortTellsWhatBecameOfItsUnit) {
  plat::testing::manual_clock clock;
  struct row {
    const char* name;
    std::optional<loopback_unit::mode> unit;  // none: nothing listens
    const char* address;
    DWORD kind;
    const char* words;
  };
  const row rows[] = {
      {"refused", std::nullopt, "127.0.0.1", plat::PORT_STATUS_REFUSED,
       " refuses the connection (busy with another job, or starting up); next try in 5 s"},
      {"unreachable", std::nullopt, "224.0.0.1", plat::PORT_STATUS_UNREACHABLE,
       " cannot be reached (switched off, or the network is down); next try in 5 s"},
      {"not reading", loopback_unit::mode::never_read, "127.0.0.1", plat::PORT_STATUS_NOT_READING,
       " takes no data (the printer may be busy, paused or out of paper); still trying"},
      {"reset", loopback_unit::mode::reset_after_first_bytes, "127.0.0.1", plat::PORT_STATUS_CONNECTION_LOST,
       " broke off the connection"},
  };
  for (const row& r : rows) {
    std::optional<loopback_unit> unit;
    if (r.unit) unit.emplace(*r.unit);
    const int port = unit ? unit->port() : closed_port();
    write_list({printer_line("Lab-1", port, "S##", r.address)});
    ASSERT_TRUE(initialize());
    const plat::port_handle_t handle = open_and_start();
    const std::string job = random_bytes(26112);
    // Until the unit shows what it does, however long that takes.
    while (plat::get_port_status("Lab-1").kind != r.kind) {
      DWORD written = 0;
      if (!table_.write_port(handle, reinterpret_cast<const BYTE*>(job.data()), static_cast<DWORD>(job.size()),
                             &written)) {
        break;
      }
    }
    const plat::port_status status = plat::get_port_status("Lab-1");
    EXPECT_EQ(status.kind, r.kind) << r.name;
    EXPECT_EQ(status.text, "The unit of Lab-1 at " + std::string(r.address) + ":" + std::to_string(port) + r.words)
        << r.name;
    finish(handle);
    EXPECT_EQ(plat::get_port_status("Lab-1").kind, plat::PORT_STATUS_NONE)
        << r.name << ": the closed port tells nothing";
  }
}

}  // namespace
