#include "access_app/list_page.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "access_app/discover_strings.h"
#include "dialogs/application.h"
#include "discovery/sap_servers.h"
#include "discovery/unit_descriptions.h"
#include "platform/drives.h"
#include "platform/testing/machine_setting.h"
#include "platform/testing/program.h"
#include "platform/testing/scripted_message_boxes.h"
#include "platform/testing/temp_machine.h"
#include "platform/winsock.h"

namespace {

const char* const HEAD =
    "<HTML><HEAD><TITLE>Vantor 3.72</TITLE>\r\n</HEAD>\r\n<BODY>\r\n<CENTER><H2>Vantor 3.72</H2></CENTER>\r\n"
    "<CENTER><A HREF=\"http://127.0.0.1:34/$$Refresh$\">[Update Server List]</A> "
    "<A HREF=\"http://127.0.0.1:34/$$Help$\">[Help]</A></CENTER><br>\r\n<br>\r\n<hr>\r\n";

class ListPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg::set_application_title(DISCOVER_TITLE);
    ASSERT_EQ(plat::wsa_startup(plat::make_version(1, 1), nullptr), 0);
    plat::testing::set_machine_setting("Host Name", "localhost");
    // The program works in its install folder, where its help page is.
    const std::string folder = plat::host_path("C:\\Program Files\\IP-QLX");
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/kavhelp.htm") << "<HTML>help</HTML>\n";
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    page_path.clear();
    help_path.clear();
    for (int i = 0; i < 3; ++i) {
      disc_ip_units[i] = unit_record{};
      std::snprintf(disc_ip_units[i].name, sizeof disc_ip_units[i].name, "Lab%d", i);
      disc_ip_units[i].address = ::inet_addr(("10.0.0." + std::to_string(7 + i)).c_str());
      std::snprintf(disc_ip_units[i].description, sizeof disc_ip_units[i].description, "Print Server %d", i);
      sap_servers[i] = sap_server{};
      std::snprintf(sap_servers[i].name, sizeof sap_servers[i].name, "Spx%d", i);
      sap_servers[i].address.socket = i == 1 ? 0 : htons(0x8060);
      std::snprintf(sap_servers[i].description, sizeof sap_servers[i].description, "IPX unit %d", i);
    }
  }
  static std::string page() { return plat::testing::read_whole_file(plat::host_path("C:\\kav-disc.htm")); }

  plat::testing::temp_machine machine_;
  plat::testing::scripted_message_boxes boxes_;
};

int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(ListPageTest, TheHeadingsAndLinesFollowTheCounts) {
  struct row {
    int ip;
    int ipx;
    int ip_lines;
    int ipx_lines;
    bool none_found;
  };
  const row rows[] = {
      {3, 0, 3, 0, false}, {0, -1, 0, 0, false}, {0, 0, 0, 0, true},
      {-1, 0, 0, 0, false}, {1, 3, 1, 2, false},  // the second IPX unit has no HTTP socket
      {0, 2, 0, 1, false},
  };
  for (const row& r : rows) {
    const std::string name = std::to_string(r.ip) + "/" + std::to_string(r.ipx);
    ASSERT_EQ(make_pages(r.ip, r.ipx, help_page::copy), 0) << name;
    const std::string text = page();
    EXPECT_EQ(text.rfind(HEAD, 0), 0u) << name;
    EXPECT_EQ(occurrences(text, "<H2>Units supporting TCP/IP</H2>"), r.ip != 0 ? 1 : 0) << name;
    EXPECT_EQ(occurrences(text, "<H2>Units supporting IPX/SPX</H2>"), r.ipx != 0 ? 1 : 0) << name;
    EXPECT_EQ(occurrences(text, "No Printers Found"), r.none_found ? 1 : 0) << name;
    EXPECT_EQ(occurrences(text, "<A HREF=\"http://10.0.0."), r.ip_lines) << name;
    EXPECT_EQ(occurrences(text, "<A HREF=\"http://127.0.0.1:34/Spx"), r.ipx_lines) << name;
    EXPECT_EQ(occurrences(text, "Spx1"), 0) << name;
    EXPECT_EQ(text.substr(text.size() - 16), "</BODY></HTML>\r\n") << name;
  }
  EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(ListPageTest, UnitLinesAsTheBrowserGetsThem) {
  ASSERT_EQ(make_pages(1, 1, help_page::copy), 0);
  const std::string text = page();
  EXPECT_NE(text.find("<H2>Units supporting TCP/IP</H2>\r\n"
                      "<A HREF=\"http://10.0.0.7/\">http://10.0.0.7/</A> Lab0 Print Server 0<br>\r\n"
                      "<BR><BR><H2>Units supporting IPX/SPX</H2>\r\n"
                      "<A HREF=\"http://127.0.0.1:34/Spx0-HTML/\">Spx0</A> IPX unit 0<br>\r\n</BODY></HTML>\r\n"),
            std::string::npos)
      << text;
}

TEST_F(ListPageTest, TheHelpPageIsCopiedBesideTheListPage) {
  ASSERT_EQ(make_pages(1, 0, help_page::copy), 0);
  EXPECT_EQ(page_path, "C:\\kav-disc.htm");
  EXPECT_EQ(help_path, "C:\\kavhelp.htm");
  EXPECT_EQ(plat::testing::read_whole_file(plat::host_path(help_path)), "<HTML>help</HTML>\n");
  EXPECT_EQ(page_file("$$help$"), help_path) << "the gateway serves it";
  EXPECT_EQ(page_file("$$List$"), page_path);
}

TEST_F(ListPageTest, AMissingHelpPageIsToldAndTheRunGoesOn) {
  std::filesystem::remove("kavhelp.htm");
  ASSERT_EQ(make_pages(1, 0, help_page::copy), 0);
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text,
            "Unable to open help file.  Execution will continue, but no help will be available.");
  EXPECT_FALSE(page().empty());
}

TEST_F(ListPageTest, StartedInTheRootTheHelpPageStaysWhole) {
  ASSERT_EQ(::chdir(plat::host_path("C:\\").c_str()), 0);
  std::ofstream(plat::host_path("C:\\kavhelp.htm")) << "<HTML>root help</HTML>\n";
  ASSERT_EQ(make_pages(1, 0, help_page::copy), 0);
  EXPECT_EQ(plat::testing::read_whole_file(plat::host_path("C:\\kavhelp.htm")), "<HTML>root help</HTML>\n");
}

TEST_F(ListPageTest, FromAHostFolderThePagesGoToTheMachinesDrive) {
  ASSERT_EQ(::chdir("/"), 0);
  EXPECT_EQ(page_root(), "C:\\");
}

TEST_F(ListPageTest, AListPageThatCannotBeWrittenTakesTheHelpPageAlong) {
  std::filesystem::create_directory(plat::host_path("C:\\kav-disc.htm"));  // a folder in the page's place
  EXPECT_EQ(make_pages(1, 0, help_page::copy), -1);
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text, "Unable to create file.");
  EXPECT_FALSE(plat::path_exists("C:\\kavhelp.htm"));
}

TEST_F(ListPageTest, AHostNameThatDoesNotResolveEndsTheProgram) {
  plat::testing::set_machine_setting("Host Name", "no-such-host.invalid");
  EXPECT_EXIT(write_list_page("C:\\kav-disc.htm", 1, 0), ::testing::ExitedWithCode(1), "");
}

}  // namespace
