// The gateway's cost: a unit page loaded through the gateway (over SPX)
// against the same page fetched straight from the unit over TCP, in the
// same run, on this process's own loopback address. Every request through
// the gateway has one designed pause of 0.5 s (its end is found by the
// browser's silence); the bodies here end with the unit's close or their
// announced length, so no further pause is designed in. Reported: the
// medians, and the gateway's time beyond direct fetch plus designed pause
// as a ratio of the designed time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "access_app/testing/gateway_fixture.h"
#include "platform/testing/loopback.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr double DESIGNED_PAUSE = 0.5;  // seconds: the end of a request
constexpr int ROUNDS = 5;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Seconds for one whole exchange; its response into `response`.
double timed(const std::string& address, int port, const std::string& request, std::string& response) {
  const auto start = clock_type::now();
  response = gateway_testing::http_exchange(address, port, request);
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

}  // namespace

int main() {
  plat::testing::temp_machine machine;
  const std::string here = plat::testing::own_loopback_address();
  gateway_testing::simulated_unit unit(machine, here, "KSV_000123", true);
  if (!unit.ready()) {
    std::fputs("gateway_bench: unitsim did not start\n", stderr);
    return 1;
  }
  gateway_testing::running_gateway gateway(here);
  const std::string direct_base = "http://" + here + ":" + std::to_string(unit.http_port()) + "/";
  std::printf("%-12s %10s %10s %10s %12s\n", "page", "direct s", "gateway s", "beyond s", "beyond/designed");
  for (const char* page : {"index.htm", "status.htm", "logo.gif"}) {
    std::vector<double> direct, through;
    for (int round = 0; round < ROUNDS; ++round) {
      std::string response;
      direct.push_back(timed(here, unit.http_port(), gateway_testing::browser_request("GET", direct_base + page),
                             response));
      if (response.empty()) return std::fputs("gateway_bench: no direct answer\n", stderr), 1;
      through.push_back(timed(here, gateway.port(),
                              gateway_testing::browser_request("GET", gateway.base() + "KSV_000123/" + page),
                              response));
      if (response.empty()) return std::fputs("gateway_bench: no answer through the gateway\n", stderr), 1;
    }
    const double designed = median(direct) + DESIGNED_PAUSE;
    const double beyond = median(through) - designed;
    std::printf("%-12s %10.4f %10.4f %10.4f %12.3f\n", page, median(direct), median(through), beyond,
                beyond / designed);
  }
  return 0;
}
