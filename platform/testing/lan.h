// A private LAN of network namespaces for one test (tools/lan/lan.sh), so that
// programs which broadcast can run without a datagram leaving the machine.
// The LAN goes when the object goes; should the test process die first, the
// script's watcher takes it down (or, should that die too, the sweep that
// scripts/test.sh runs before the tests). A test never sweeps LANs of others.
//
//   plat::testing::test_lan lan({.units_b = 2});
//   if (!lan.available()) GTEST_SKIP() << lan.message();
//   ASSERT_TRUE(lan.up()) << lan.message();
//   run_program(lan.argv_in("ws", {bin_dir() + "/program", ...}));
#pragma once

#include <string>
#include <vector>

namespace plat::testing {

struct lan_options {
  int units_a = 0;   // unit addresses on host "ua": 10.231.1.100, .101, ... (at most 150)
  int units_b = 0;   // unit addresses on host "ub": 10.231.2.100, ... (at most 150)
  bool big = false;  // benchmarks: segment A 10.231.0.0/21 with units from 10.231.4.1
                     // (at most 1000), segment B 10.231.8.0/24
};

// The addresses of the usual layout (not --big).
inline constexpr const char* lan_workstation = "10.231.1.10";
inline constexpr const char* lan_host_a = "10.231.1.2";
inline constexpr const char* lan_host_b = "10.231.2.2";
inline constexpr const char* lan_router_a = "10.231.1.1";
inline constexpr const char* lan_router_b = "10.231.2.1";
inline constexpr const char* lan_broadcast_a = "10.231.1.255";
inline constexpr const char* lan_broadcast_b = "10.231.2.255";
inline constexpr const char* lan_workstation_name = "quillon-ws";

class test_lan {
 public:
  explicit test_lan(const lan_options& options = {});
  ~test_lan();
  test_lan(const test_lan&) = delete;
  test_lan& operator=(const test_lan&) = delete;

  // False when network namespaces cannot be used here (not root, no `ip
  // netns`): the test should skip with message().
  bool available() const { return available_; }
  // True when the LAN is up.
  bool up() const { return up_; }
  // Why the LAN is not up (the script's own words).
  const std::string& message() const { return message_; }

  // The LAN's unique name; its namespaces are name() + "-sw", "-ws", "-ua",
  // "-ub" and "-rt".
  const std::string& name() const { return name_; }
  std::string netns(const std::string& host) const { return name_ + "-" + host; }

  // The argv that runs `argv` (argv[0] a path) in host "ws", "ua", "ub" or
  // "rt", for run_program and background_program; in "ws" the program sees
  // the host name quillon-ws. The program keeps the process id of the argv.
  std::vector<std::string> argv_in(const std::string& host, const std::vector<std::string>& argv) const;

  // The address of unit `index` (from 0) on segment A or B.
  std::string unit_a(int index) const;
  std::string unit_b(int index) const;

  // The script in the source tree.
  static std::string script();

 private:
  lan_options options_;
  std::string name_;
  std::string message_;
  bool available_ = true;
  bool up_ = false;
};

}  // namespace plat::testing
