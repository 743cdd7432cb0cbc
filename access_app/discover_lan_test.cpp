// discover on the private LAN, as a user runs it: installed by qinstall, it
// finds an IP unit and an IPX-only unit of the units host, writes the list
// page and opens the registered browser on it. The browser here is a script
// that drives headless Chromium through the page, a gateway link and the
// help link, asks for a refresh until the page has been rebuilt, opens the
// rebuilt page where the last reply sends it, and then exits, which ends
// discover.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/settings_store.h"
#include "platform/registry.h"
#include "platform/testing/lan.h"
#include "platform/testing/machine_setting.h"
#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"

namespace {

using plat::testing::bin_dir;
using plat::testing::read_whole_file;
using plat::testing::run_program;

constexpr const char* CHROMIUM = "/usr/bin/chromium";

void set_default_text(const char* path, const std::string& text) {
  plat::reg_key key = 0;
  ASSERT_EQ(plat::reg_create_key(plat::HKEY_LOCAL_MACHINE, path, plat::KEY_ALL_ACCESS, &key, nullptr), 0);
  EXPECT_EQ(plat::reg_set_value(key, "", plat::REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>(text.size() + 1)),
            0);
  plat::reg_close_key(key);
}

// The browser: what it got, the page and a unit's page as Chromium built
// them, and the replies of a refresh until the page was rebuilt.
std::string browser_script(const std::string& out) {
  const std::string gateway = std::string("http://") + plat::testing::lan_workstation + ":34";
  const std::string refresh = gateway + "/\\$\\$Refresh\\$";
  return "#!/bin/sh\n"
         "out='" + out + "'\n"
         "dom() { " + CHROMIUM + " --headless --no-sandbox --disable-gpu --no-first-run"
         " --disable-background-networking --disable-component-update --disable-sync"
         " --user-data-dir=\"$out/chromium\" --dump-dom \"$1\" 2>/dev/null; }\n"
         "printf '%s\\n' \"$@\" > \"$out/arguments\"\n"
         "ls \"$(dirname \"$1\")\" > \"$out/root-files\"\n"
         "dom \"file://$1\" > \"$out/list.dom\"\n"
         "link=$(grep -o 'http://[^\"]*LabX-HTML/' \"$1\" | head -n 1)\n"
         "dom \"$link\" > \"$out/unit.dom\"\n"
         "help=$(grep -o 'http://[^\"]*[$][$]Help[$]' \"$1\" | head -n 1)\n"
         "dom \"$help\" > \"$out/help.dom\"\n"
         "curl -s --max-time 60 " + refresh + " > \"$out/refresh-first\"\n"
         "i=0\n"
         "while [ $i -lt 300 ]; do\n"
         "  curl -s -i --max-time 60 " + refresh + " > \"$out/refresh-last\"\n"
         "  grep -q '^Location:' \"$out/refresh-last\" && break\n"
         "  sleep 1; i=$((i + 1))\n"
         "done\n"
         "location=$(sed -n 's/^Location: *//p' \"$out/refresh-last\" | tr -d '\\r')\n"
         "dom \"" + gateway + "$location\" > \"$out/list-after-refresh.dom\"\n";
}

TEST(DiscoverLan, ListsIpAndIpxUnitsOpensAGatewayLinkRefreshesAndEndsWithTheBrowser) {
  if (::access(CHROMIUM, X_OK) != 0) GTEST_SKIP() << "no " << CHROMIUM << " (scripts/setup.sh installs it)";
  plat::testing::test_lan lan({.units_a = 2});
  if (!lan.available()) GTEST_SKIP() << lan.message();
  ASSERT_TRUE(lan.up()) << lan.message();
  plat::testing::temp_machine machine;
  plat::testing::set_machine_setting("Host Name", plat::testing::lan_workstation);

  const std::string units = machine.scratch() + "/units";
  std::ofstream(units) << "unit address=" << lan.unit_a(0)
                       << " mac=02-7E-C1-00-00-08 base=10000 ports=1 name=Alpha description=\"Print Server\"\n"
                       << "unit address=" << lan.unit_a(1)
                       << " protocols=ipx name=LabX tlm-socket=0x4001 http-socket=0x4002\n";
  const std::string ready = machine.scratch() + "/ready";
  plat::testing::background_program unit;
  ASSERT_TRUE(unit.start(lan.argv_in("ua", {bin_dir() + "/unitsim", "-q", "--jobs", machine.scratch() + "/jobs",
                                            "--units-file", units, "--ready-file", ready})));
  ASSERT_TRUE(plat::testing::wait_for_file(ready, 60000));

  const auto installed = run_program(lan.argv_in("ws", {bin_dir() + "/qinstall"}), "", 120);
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  // discover -install ran in the install folder with no data folder set:
  // it took that folder, stored it, and wrote the IP unit there.
  const std::string install_folder = machine.root() + "/C/Program Files/IP-QLX";
  EXPECT_EQ(read_whole_file(install_folder + "/ipunit.dat"), "Alpha ," + lan.unit_a(0) + " ,Print Server \r\n");
  char folder[200] = "";
  EXPECT_EQ(kiv_get_registry_string(KAV_KEY, "Data File Directory", folder, sizeof folder), 0);
  EXPECT_STREQ(folder, "C:\\Program Files\\IP-QLX");

  const std::string out = machine.scratch();
  std::ofstream(out + "/browser.sh") << browser_script(out);
  set_default_text("SOFTWARE\\Classes\\.htm", "testpage");
  set_default_text("SOFTWARE\\Classes\\testpage\\Shell\\Open\\command", "/bin/sh " + out + "/browser.sh \"%1\"");

  const std::string program = install_folder + "/discover";
  const auto run = run_program(lan.argv_in("ws", {program}), "", 600);
  EXPECT_EQ(run.exit_code, 1) << "the browser's exit ends discover\n" << run.out << run.err;

  const std::string page = machine.root() + "/C/kav-disc.htm";
  EXPECT_EQ(read_whole_file(out + "/arguments"), page + "\n") << "the page as a host path";
  EXPECT_NE(read_whole_file(out + "/root-files").find("kavhelp.htm"), std::string::npos) << "help beside the page";

  const std::string list = read_whole_file(out + "/list.dom");
  EXPECT_NE(list.find("Units supporting TCP/IP"), std::string::npos) << list;
  EXPECT_NE(list.find("<a href=\"http://" + lan.unit_a(0) + "/\">"), std::string::npos) << list;
  EXPECT_NE(list.find("Units supporting IPX/SPX"), std::string::npos) << list;
  EXPECT_NE(list.find(std::string("<a href=\"http://") + plat::testing::lan_workstation + ":34/LabX-HTML/\">LabX</a>"),
            std::string::npos)
      << list;
  const std::string unit_page = read_whole_file(out + "/unit.dom");
  EXPECT_NE(unit_page.find(std::string("href=\"http://") + plat::testing::lan_workstation + ":34/LabX/status.htm\""),
            std::string::npos)
      << "the unit's page, its links through the gateway\n" << unit_page;

  EXPECT_NE(read_whole_file(out + "/refresh-first").find("Refreshing printer list.  Please wait..."),
            std::string::npos);
  const std::string done = read_whole_file(out + "/refresh-last");
  EXPECT_NE(done.find("Location: /$$List$"), std::string::npos) << done;
  const std::string rebuilt = read_whole_file(out + "/list-after-refresh.dom");
  EXPECT_NE(rebuilt.find("LabX-HTML/"), std::string::npos) << "the rewritten page, over HTTP\n" << rebuilt;
  EXPECT_NE(rebuilt.find("Units supporting TCP/IP"), std::string::npos) << rebuilt;
  EXPECT_NE(read_whole_file(out + "/help.dom").find("Vantor 3.72 Help"), std::string::npos) << "the help link";

  EXPECT_FALSE(std::filesystem::exists(page)) << "the pages go with the browser";
  EXPECT_FALSE(std::filesystem::exists(machine.root() + "/C/kavhelp.htm"));
}

}  // namespace
