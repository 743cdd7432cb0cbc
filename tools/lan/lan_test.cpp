// The private test LAN (lan.sh): what reaches which host, the workstation's
// names, and that a LAN is closed and goes away completely. The tests need
// root and network namespaces; elsewhere they skip.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/lan.h"
#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"

namespace {

using namespace plat::testing;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

#define REQUIRE_LAN(lan)                                      \
  do {                                                        \
    if (!(lan).available()) GTEST_SKIP() << (lan).message(); \
    ASSERT_TRUE((lan).up()) << (lan).message();               \
  } while (false)

// Under load a program in the LAN may take a second to start, so listeners
// run until stopped; after the last expected datagram a test waits this long
// for any that should not come.
constexpr auto settle = 300ms;
// Longest wait for anything expected.
constexpr auto patience = 20s;

std::string probe() { return bin_dir() + "/udp_probe"; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// A UDP socket of the test process itself, in the root namespace, on a free
// port: the port every probe of a test uses, and the proof that nothing of the
// LAN reaches the machine.
class root_socket {
 public:
  root_socket() {
    std::random_device seed;
    std::uniform_int_distribution<int> ports(20000, 60000);
    for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
      fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
      sockaddr_in local{};
      local.sin_family = AF_INET;
      const int port = ports(seed);
      local.sin_port = htons(static_cast<uint16_t>(port));
      local.sin_addr.s_addr = htonl(INADDR_ANY);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
        port_ = port;
      } else {
        ::close(fd_);
        fd_ = -1;
      }
    }
  }
  ~root_socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  root_socket(const root_socket&) = delete;
  root_socket& operator=(const root_socket&) = delete;

  std::string port() const { return std::to_string(port_); }
  bool received_anything() const {
    char data[64];
    return ::recv(fd_, data, sizeof data, 0) >= 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// udp_probe listening in one host of the LAN until the object goes.
class listener {
 public:
  listener(const test_lan& lan, const std::string& host, const std::string& port, const std::string& folder,
           bool reply = false)
      : ready_(folder + "/" + lan.name() + "-" + host + ".ready"), out_(folder + "/" + lan.name() + "-" + host + ".out") {
    std::vector<std::string> argv = {probe(), "listen", port, "120000", "--ready", ready_, "--out", out_};
    if (reply) argv.push_back("--reply");
    ready_now_ = program_.start(lan.argv_in(host, argv)) &&
                 wait_for_file(ready_, static_cast<int>(std::chrono::milliseconds(patience).count()));
  }
  bool ready() const { return ready_now_; }
  // The "FROM x TO y" lines so far.
  std::vector<std::string> heard() const { return lines_of(read_whole_file(out_)); }
  // The lines once there are `count` of them (or after patience).
  std::vector<std::string> wait_for(std::size_t count) const {
    const auto deadline = steady::now() + patience;
    while (heard().size() < count && steady::now() < deadline) std::this_thread::sleep_for(10ms);
    return heard();
  }

 private:
  std::string ready_;
  std::string out_;
  background_program program_;
  bool ready_now_ = false;
};

program_result send(const test_lan& lan, const std::string& address, const std::string& port,
                    const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv = {probe(), "send", address, port};
  argv.insert(argv.end(), options.begin(), options.end());
  return run_program(lan.argv_in("ws", argv), "", 20);
}

using lines = std::vector<std::string>;

// The subnet broadcast of segment A and the limited broadcast reach segment A
// once and go no further.
TEST(Lan, BroadcastsOfSegmentAStayOnIt) {
  test_lan lan;
  REQUIRE_LAN(lan);
  for (const std::string address : {lan_broadcast_a, "255.255.255.255"}) {
    SCOPED_TRACE(address);
    temp_machine machine;
    root_socket root;
    listener ua(lan, "ua", root.port(), machine.scratch());
    listener ub(lan, "ub", root.port(), machine.scratch());
    ASSERT_TRUE(ua.ready() && ub.ready());

    const program_result sent = send(lan, address, root.port(), {"--broadcast"});
    ASSERT_EQ(sent.exit_code, 0) << sent.err;

    const lines once{"FROM 10.231.1.10 TO " + address};
    EXPECT_EQ(ua.wait_for(1), once);
    std::this_thread::sleep_for(settle);
    // Exactly once: the router must not send it back onto segment A.
    EXPECT_EQ(ua.heard(), once);
    EXPECT_EQ(ub.heard(), lines{});
    EXPECT_FALSE(root.received_anything());
  }
}

TEST(Lan, DirectedBroadcastIsForwardedToSegmentBAndAnswered) {
  test_lan lan;
  REQUIRE_LAN(lan);
  temp_machine machine;
  root_socket root;
  listener ua(lan, "ua", root.port(), machine.scratch());
  listener ub(lan, "ub", root.port(), machine.scratch(), true);
  ASSERT_TRUE(ua.ready() && ub.ready());

  const program_result sent = send(lan, lan_broadcast_b, root.port(), {"--broadcast", "--wait-reply", "20000"});
  EXPECT_EQ(sent.exit_code, 0) << sent.err;
  EXPECT_EQ(sent.out, "REPLY FROM 10.231.2.2\n");

  std::this_thread::sleep_for(settle);
  EXPECT_EQ(ub.heard(), lines{"FROM 10.231.1.10 TO 10.231.2.255"});
  EXPECT_EQ(ua.heard(), lines{});
  EXPECT_FALSE(root.received_anything());
}

TEST(Lan, UnitAddressesOnBothSegmentsAnswerUnicast) {
  test_lan lan({.units_a = 3, .units_b = 2});
  REQUIRE_LAN(lan);
  ASSERT_EQ(lan.unit_a(2), "10.231.1.102");
  ASSERT_EQ(lan.unit_b(1), "10.231.2.101");
  temp_machine machine;
  root_socket root;
  listener ua(lan, "ua", root.port(), machine.scratch(), true);
  listener ub(lan, "ub", root.port(), machine.scratch(), true);
  ASSERT_TRUE(ua.ready() && ub.ready());

  const program_result far = send(lan, lan.unit_b(1), root.port(), {"--wait-reply", "20000"});
  EXPECT_EQ(far.exit_code, 0) << far.err;
  EXPECT_EQ(far.out, "REPLY FROM 10.231.2.101\n");
  const program_result near = send(lan, lan.unit_a(2), root.port(), {"--wait-reply", "20000"});
  EXPECT_EQ(near.exit_code, 0) << near.err;
  EXPECT_EQ(near.out, "REPLY FROM 10.231.1.102\n");
  // One address past the last unit is nobody's.
  const program_result nobody = send(lan, "10.231.2.102", root.port(), {"--wait-reply", "300"});
  EXPECT_EQ(nobody.exit_code, 1) << nobody.out << nobody.err;

  std::this_thread::sleep_for(settle);
  EXPECT_EQ(ub.heard(), lines{"FROM 10.231.1.10 TO 10.231.2.101"});
  EXPECT_EQ(ua.heard(), lines{"FROM 10.231.1.10 TO 10.231.1.102"});
}

// Every link of the LAN leads to another namespace of the same LAN: nothing
// connects it to the root namespace or to another run's LAN.
TEST(Lan, IsClosed) {
  test_lan lan;
  REQUIRE_LAN(lan);
  for (const std::string host : {"sw", "ws", "ua", "ub", "rt"}) {
    const program_result links = run_program(lan.argv_in(host, {"/bin/sh", "-c", "ip -o link show"}), "", 20);
    ASSERT_EQ(links.exit_code, 0) << links.err;
    const lines all = lines_of(links.out);
    ASSERT_FALSE(all.empty());
    for (const std::string& link : all) {
      if (link.find(": lo:") != std::string::npos || link.find("link/ether") == std::string::npos) continue;
      if (link.find(": br") != std::string::npos) continue;  // the switch's bridges themselves
      const std::size_t at = link.find("link-netns ");
      ASSERT_NE(at, std::string::npos) << host << ": " << link;
      const std::string peer = link.substr(at + 11, link.find(' ', at + 11) - at - 11);
      const bool ours = peer == lan.netns("sw") || peer == lan.netns("ws") || peer == lan.netns("ua") ||
                        peer == lan.netns("ub") || peer == lan.netns("rt");
      EXPECT_TRUE(ours) << host << ": " << link;
    }
  }
  // The workstation has its loopback and its one port on segment A.
  const program_result ws = run_program(lan.argv_in("ws", {"/bin/sh", "-c", "ip -o link show"}), "", 20);
  EXPECT_EQ(lines_of(ws.out).size(), 2u) << ws.out;
}

TEST(Lan, WorkstationHasItsOwnNamesAndNoOtherLookups) {
  test_lan lan({.units_a = 1, .units_b = 1});
  REQUIRE_LAN(lan);
  char before[256] = {};
  ASSERT_EQ(::gethostname(before, sizeof before - 1), 0);

  const program_result names = run_program(
      lan.argv_in("ws", {probe(), "names", "quillon-ws", "quillon-ub", "unit-1-100", "unit-2-100", "quillon-nowhere"}),
      "", 20);
  ASSERT_EQ(names.exit_code, 0) << names.err;
  EXPECT_EQ(lines_of(names.out), (lines{"HOST quillon-ws", "quillon-ws 10.231.1.10", "quillon-ub 10.231.2.2",
                                        "unit-1-100 10.231.1.100", "unit-2-100 10.231.2.100",
                                        "quillon-nowhere none"}));
  // Other names go to the only name server, the workstation's own loopback,
  // where nothing listens.
  const program_result resolver = run_program(lan.argv_in("ws", {"/bin/sh", "-c", "grep nameserver /etc/resolv.conf"}));
  EXPECT_EQ(resolver.out, "nameserver 127.0.0.1\n");

  // The host name belongs to the command alone.
  char after[256] = {};
  ASSERT_EQ(::gethostname(after, sizeof after - 1), 0);
  EXPECT_STREQ(before, after);
  const program_result unit_host = run_program(lan.argv_in("ua", {probe(), "names"}), "", 20);
  EXPECT_EQ(lines_of(unit_host.out).at(0), std::string("HOST ") + after);
}

program_result lan_sh(std::vector<std::string> args) {
  args.insert(args.begin(), {"/bin/bash", test_lan::script()});
  return run_program(args, "", 120);
}

bool leftovers_of(const std::string& name) {
  for (const std::string folder : {"/run/netns", "/etc/netns"}) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (entry.path().filename().string().rfind(name + "-", 0) == 0) return true;
    }
  }
  return fs::exists("/run/quillon-lan/" + name + ".pid");
}

// Whether a watcher of the LAN `name` runs (its command line ends in
// "watch NAME").
bool watcher_of(const std::string& name) {
  const std::string tail = std::string("watch") + '\0' + name + '\0';
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string cmdline = read_whole_file(entry.path().string() + "/cmdline");
    if (cmdline.ends_with(tail)) return true;
  }
  return false;
}

bool gone_within(const std::string& name, std::chrono::milliseconds limit) {
  const auto deadline = steady::now() + limit;
  while (leftovers_of(name)) {
    if (steady::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string unique_name() {
  std::random_device seed;
  return "t" + std::to_string(::getpid() % 100000) + std::to_string(seed() % 10000);
}

TEST(Lan, DownEndsProgramsAndRemovesEverything) {
  std::string name;
  std::future<program_result> sleeper;
  {
    test_lan lan;
    REQUIRE_LAN(lan);
    name = lan.name();
    ASSERT_TRUE(leftovers_of(name));
    ASSERT_TRUE(fs::exists("/etc/netns/" + name + "-ws/hosts"));
    const std::vector<std::string> argv = lan.argv_in("ub", {"/bin/sleep", "60"});
    sleeper = std::async(std::launch::async, [argv] { return run_program(argv, "", 30); });
    // Wait until the sleeper runs in the namespace.
    const auto deadline = steady::now() + patience;
    bool inside = false;
    while (!inside && steady::now() < deadline) {
      inside = !run_program({"/bin/sh", "-c", "ip netns pids " + lan.netns("ub")}).out.empty();
      if (!inside) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(inside);
  }
  EXPECT_FALSE(leftovers_of(name));
  // Ended by down's SIGTERM (run_program's own time limit would kill).
  EXPECT_EQ(sleeper.get().exit_code, 128 + SIGTERM);
  // Down again changes nothing and is no error.
  EXPECT_EQ(lan_sh({"down", name}).exit_code, 0);
}

// Starts a stand-in owner process, which also ends should the test die; its
// process id.
std::string start_owner(background_program& owner, const std::string& name) {
  const std::string pid_file = fs::temp_directory_path().string() + "/" + name + ".owner";
  if (!owner.start({"/usr/bin/setpriv", "--pdeathsig", "KILL", "/bin/sh", "-c",
                    "echo $$ > " + pid_file + "; exec sleep 60"})) {
    return "";
  }
  if (!wait_for_file(pid_file, static_cast<int>(std::chrono::milliseconds(patience).count()))) return "";
  const std::string pid = lines_of(read_whole_file(pid_file)).at(0);
  fs::remove(pid_file);
  return pid;
}

TEST(Lan, LanOfAnOwnerThatDiedIsTakenDown) {
  test_lan own;  // tells whether namespaces work here
  REQUIRE_LAN(own);
  const std::string name = unique_name();

  EXPECT_NE(lan_sh({"up", name, "--owner", "0"}).exit_code, 0);  // no such owner
  EXPECT_FALSE(leftovers_of(name));

  // With its watcher: gone within seconds of the owner's end.
  {
    background_program owner;
    const std::string pid = start_owner(owner, name);
    ASSERT_FALSE(pid.empty());
    const program_result up = lan_sh({"up", name, "--owner", pid});
    ASSERT_EQ(up.exit_code, 0) << up.err;
    // The name is taken now.
    const program_result again = lan_sh({"up", name, "--owner", pid});
    EXPECT_NE(again.exit_code, 0);
    EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
    // A sweep leaves a LAN alone while its owner lives.
    ASSERT_EQ(lan_sh({"sweep", name}).exit_code, 0);
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(fs::exists("/run/netns/" + name + "-ws"));
    owner.stop();
    EXPECT_TRUE(gone_within(name, 60s));  // a bound for a hung watcher, not a speed test
  }

  // Without a watcher: a sweep of its name, which leaves another LAN whose
  // owner is gone as it is.
  {
    const std::string other = name + "x";
    background_program owner;
    const std::string pid = start_owner(owner, name);
    ASSERT_FALSE(pid.empty());
    for (const std::string& each : {name, other}) {
      const program_result up = lan_sh({"up", each, "--owner", pid, "--no-watch"});
      ASSERT_EQ(up.exit_code, 0) << up.err;
      EXPECT_FALSE(watcher_of(each));
    }
    owner.stop();
    ASSERT_EQ(lan_sh({"sweep", name}).exit_code, 0);
    EXPECT_FALSE(leftovers_of(name));
    EXPECT_TRUE(fs::exists("/run/netns/" + other + "-ws"));
    ASSERT_EQ(lan_sh({"sweep", other}).exit_code, 0);
    EXPECT_FALSE(leftovers_of(other));
  }
  // The test's own LAN was never touched.
  EXPECT_TRUE(fs::exists("/run/netns/" + own.netns("ws")));
}

TEST(Lan, TwoLansAtOnceAreSeparate) {
  test_lan first;
  REQUIRE_LAN(first);
  test_lan second;
  ASSERT_TRUE(second.up()) << second.message();
  ASSERT_NE(first.name(), second.name());
  temp_machine machine;
  root_socket root;
  listener mine(first, "ub", root.port(), machine.scratch());
  listener other(second, "ub", root.port(), machine.scratch());
  ASSERT_TRUE(mine.ready() && other.ready());

  const program_result sent = send(first, lan_host_b, root.port());
  ASSERT_EQ(sent.exit_code, 0) << sent.err;
  EXPECT_EQ(mine.wait_for(1), lines{"FROM 10.231.1.10 TO 10.231.2.2"});
  std::this_thread::sleep_for(settle);
  EXPECT_EQ(other.heard(), lines{});
}

TEST(Lan, BigSegmentHoldsEightHundredUnits) {
  test_lan lan({.units_a = 800, .units_b = 2, .big = true});
  REQUIRE_LAN(lan);
  ASSERT_EQ(lan.unit_a(799), "10.231.7.32");
  temp_machine machine;
  root_socket root;
  listener ua(lan, "ua", root.port(), machine.scratch(), true);
  listener ub(lan, "ub", root.port(), machine.scratch(), true);
  ASSERT_TRUE(ua.ready() && ub.ready());

  const program_result last = send(lan, lan.unit_a(799), root.port(), {"--wait-reply", "20000"});
  EXPECT_EQ(last.out, "REPLY FROM 10.231.7.32\n") << last.err;
  const program_result broadcast = send(lan, "10.231.7.255", root.port(), {"--broadcast", "--wait-reply", "20000"});
  EXPECT_EQ(broadcast.out, "REPLY FROM 10.231.1.2\n") << broadcast.err;
  const program_result far = send(lan, "10.231.8.255", root.port(), {"--broadcast", "--wait-reply", "20000"});
  EXPECT_EQ(far.out, "REPLY FROM 10.231.8.2\n") << far.err;

  std::this_thread::sleep_for(settle);
  EXPECT_EQ(ua.heard(), (lines{"FROM 10.231.1.10 TO 10.231.7.32", "FROM 10.231.1.10 TO 10.231.7.255"}));
  EXPECT_EQ(ub.heard(), lines{"FROM 10.231.1.10 TO 10.231.8.255"});
}

TEST(Lan, RefusesWithoutRoot) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv";
  // The script from standard input, so that the unprivileged shell needs no
  // access to the source tree.
  const program_result result = run_program(
      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/bash", "-s", "up", "qnoroot"},
      test_lan::script(), 20);
  EXPECT_EQ(result.exit_code, 77) << result.err;
  EXPECT_NE(result.err.find("must run as root"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists("/run/netns/qnoroot-ws"));
}

}  // namespace
