/*
 * Checks the device line by itself with made-up ports, then the port listing against the installed
 * product and against a machine without it.
 */
#include "backend/port_list.h"

#include <gtest/gtest.h>

#include "platform/last_error.h"
#include "tools/qspool/testing/qspool_fixture.h"

namespace {

TEST(DeviceLine, OnePortAsCupsReadsIt) {
  struct row {
    port_entry port;
    std::string line;
  } rows[] = {
      {{"Lab-1", "Parallel Port 1 "}, R"(network quillon:/Lab-1 "Unknown" "Parallel Port 1")"},
      {{"Second floor", "MIO \"Laser\" C:\\"}, R"(network quillon:/Second%20floor "Unknown" "MIO \"Laser\" C:\\")"},
      {{"Lab-2", "   "}, R"(network quillon:/Lab-2 "Unknown" "Lab-2")"},
      {{"Lab-3", ""}, R"(network quillon:/Lab-3 "Unknown" "Lab-3")"},
  };
  for (const row& r : rows) EXPECT_EQ(device_line(r.port), r.line) << r.port.name;
}

using MonitorPorts = QspoolTest;

// The descriptions are expected with their trailing blank: monitor_ports leaves it in, and
// device_line takes it off later.
TEST_F(MonitorPorts, EveryPortOfTheMonitorWithItsDescription) {
  install(3);
  const auto ports = monitor_ports("IP-QLX");
  ASSERT_TRUE(ports.has_value()) << plat::get_last_error();
  ASSERT_EQ(ports->size(), 3u);
  for (int p = 1; p <= 3; ++p) {
    EXPECT_EQ((*ports)[p - 1].name, "Lab-" + std::to_string(p));
    EXPECT_EQ((*ports)[p - 1].description, "Parallel Port " + std::to_string(p) + " ");
  }
}

// install() is not called, so loading the monitor fails. The last error has to survive the return,
// as the backend's message is made from it.
TEST_F(MonitorPorts, AMonitorThatIsNotRegistered) {
  EXPECT_EQ(monitor_ports("IP-QLX"), std::nullopt);
  EXPECT_EQ(plat::get_last_error(), plat::ERROR_UNKNOWN_PRINT_MONITOR);
}

}  // namespace
