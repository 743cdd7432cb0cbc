/*
 * Checks that the four port administration calls answer with the not-implemented code and still
 * trace their arguments. The tests call them directly, without initialize(), as they use neither
 * the printer list nor a port handle's state.
 */
#include <string>

#include "monitor/testing/monitor_test_support.h"
#include "platform/last_error.h"

namespace {

using PortAdminTest = MonitorTest;

TEST_F(PortAdminTest, EveryEntryAnswersNotImplemented) {
  struct row {
    const char* name;
    BOOL result;
    BOOL (*call)();
    const char* trace;
  };
  // Configure returns TRUE although it sets the same error code as the others.
  const row rows[] = {
      {"add", FALSE, [] { return KivAddPort("srv", 0, "IP-QLX"); }, "KivAddPort() called, pName = srv, pMonitorName = IP-QLX"},
      {"configure", TRUE, [] { return KivConfigurePort("srv", 0, "Lab-1"); },
       "KivConfigurePort() called, pName = srv, pPortName = Lab-1"},
      {"delete", FALSE, [] { return KivDeletePort("srv", 0, "Lab-1"); },
       "KivDeletePort() called, pName = srv, pPortName = Lab-1"},
      {"printer data", FALSE,
       [] { return KivGetPrinterDataFromPort(0, 7, nullptr, nullptr, 0, nullptr, 0, nullptr); },
       "KivGetPrinterDataFromPort() called, returning FAILURE."},
  };
  for (const row& r : rows) {
    // Clearing the last error proves that each call sets the code itself and does not inherit it
    // from the row before.
    plat::set_last_error(0);
    EXPECT_EQ(r.call(), r.result) << r.name;
    EXPECT_EQ(plat::get_last_error(), plat::E_NOTIMPL) << r.name;
    EXPECT_TRUE(traced(r.trace)) << r.name;
  }
  EXPECT_TRUE(traced("controlID = 7"));
  EXPECT_TRUE(traced("pValueName is NULL."));
}

TEST_F(PortAdminTest, PrinterDataTracesTheFirst40CharactersAndChangesNothing) {
  const std::string value(60, 'v');
  const std::string input = "input data";
  std::string value_copy = value;
  char out[8] = "unset";
  DWORD returned = 99;
  // The 60-character value is traced as its length and its first 40 characters. The markers in out
  // and returned would reveal a write to either.
  EXPECT_FALSE(KivGetPrinterDataFromPort(3, 1, value_copy.c_str(), input.c_str(), 11, out, sizeof out, &returned));
  EXPECT_EQ(value_copy, value);
  EXPECT_STREQ(out, "unset");
  EXPECT_EQ(returned, 99u);
  EXPECT_TRUE(traced("strlen (pValuename) = 60"));
  EXPECT_TRUE(traced(std::string(40, 'v')));
  EXPECT_TRUE(traced("strlen (lpInBuffer) = 10"));
  EXPECT_TRUE(traced("input data"));
}

}  // namespace
