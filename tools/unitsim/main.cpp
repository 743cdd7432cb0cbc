// unitsim: plays print server units, over IP and IPX, and the router and
// NetWare server around them, so that tests, benchmarks and demos have
// units to find and somewhere to print. See usage_text() for the command
// line.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/unitsim/print_port.h"
#include "tools/unitsim/simulator.h"
#include "tools/unitsim/unit_config.h"

namespace {

constexpr int exit_error = 1;
constexpr int exit_usage = 2;
constexpr int exit_bind = 3;

}  // namespace

int main(int argc, char** argv) {
  unitsim::sim_config config;
  try {
    config = unitsim::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const unitsim::config_error& error) {
    std::fprintf(stderr, "unitsim: %s\n", error.what());
    return exit_usage;
  }
  if (config.help) {
    std::fputs(unitsim::usage_text().c_str(), stdout);
    return 0;
  }

  // Senders that vanish must not kill us.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    unitsim::simulator simulator(config);
    simulator.run();
  } catch (const unitsim::bind_error& error) {
    std::fprintf(stderr, "unitsim: %s\n", error.what());
    return exit_bind;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "unitsim: %s\n", error.what());
    return exit_error;
  }
  return 0;
}
