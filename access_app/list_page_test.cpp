/*
 * Builds list pages from hand-filled unit tables and compares the files that result with the exact
 * text expected. The fixture prepares the host name, the working folder, the help page and three
 * units of each kind, after which a test changes what it needs and calls make_pages. The tables
 * and page paths are globals that outlast a test, so SetUp resets them each time. Later tests
 * cover the help page's copy and the ways a run can fail, where the messages shown and the files
 * left behind are checked too.
 */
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

// The address comes from resolving the host name `localhost`, and the title fills two places. The
// code writes plain "\n" line ends, but the page file holds "\r\n", which is why the expected
// texts in these tests use the pair.
const char* const HEAD =
    "<HTML><HEAD><TITLE>Vantor 3.72</TITLE>\r\n</HEAD>\r\n<BODY>\r\n<CENTER><H2>Vantor 3.72</H2></CENTER>\r\n"
    "<CENTER><A HREF=\"http://127.0.0.1:34/$$Refresh$\">[Update Server List]</A> "
    "<A HREF=\"http://127.0.0.1:34/$$Help$\">[Help]</A></CENTER><br>\r\n<br>\r\n<hr>\r\n";

class ListPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg::set_application_title(DISCOVER_TITLE);
    // Has to come before any page is written, since write_list_page asks for the host name and
    // resolves it.
    ASSERT_EQ(plat::wsa_startup(plat::make_version(1, 1), nullptr), 0);
    plat::testing::set_machine_setting("Host Name", "localhost");
    // The program works in its install folder, where its help page is.
    const std::string folder = plat::host_path("C:\\Program Files\\IP-QLX");
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/kavhelp.htm") << "<HTML>help</HTML>\n";
    // The help page is looked for in the current folder, so the process has to stand where the
    // file was just written.
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    // make_pages fills an empty page path even when the help page is kept, so a path left by an
    // earlier test would change what it does.
    page_path.clear();
    help_path.clear();
    for (int i = 0; i < 3; ++i) {
      disc_ip_units[i] = unit_record{};
      std::snprintf(disc_ip_units[i].name, sizeof disc_ip_units[i].name, "Lab%d", i);
      disc_ip_units[i].address = ::inet_addr(("10.0.0." + std::to_string(7 + i)).c_str());
      std::snprintf(disc_ip_units[i].description, sizeof disc_ip_units[i].description, "Print Server %d", i);
      sap_servers[i] = sap_server{};
      std::snprintf(sap_servers[i].name, sizeof sap_servers[i].name, "Spx%d", i);
      // A socket of zero keeps an IPX unit off the page, so `Spx1` must not appear however high
      // the count is.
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
  // The search moves on by one character, so overlapping matches would each count; the parts
  // looked for here cannot overlap themselves.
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
  // A heading depends on the count being other than zero, while lines need a positive one. So -1
  // gives a heading with no lines, and the text for nothing found needs both counts to be zero.
  // With 3 IPX units only `Spx0` and `Spx2` are listed, and with 2 only `Spx0`.
  const row rows[] = {
      {3, 0, 3, 0, false}, {0, -1, 0, 0, false}, {0, 0, 0, 0, true},
      {-1, 0, 0, 0, false}, {1, 3, 1, 2, false},  // the second IPX unit has no HTTP socket
      {0, 2, 0, 1, false},
  };
  for (const row& r : rows) {
    const std::string name = std::to_string(r.ip) + "/" + std::to_string(r.ipx);
    ASSERT_EQ(make_pages(r.ip, r.ipx, help_page::copy), 0) << name;
    const std::string text = page();
    // With a start position of 0, rfind can match only at the beginning, so this checks that the
    // page starts with the head.
    EXPECT_EQ(text.rfind(HEAD, 0), 0u) << name;
    EXPECT_EQ(occurrences(text, "<H2>Units supporting TCP/IP</H2>"), r.ip != 0 ? 1 : 0) << name;
    EXPECT_EQ(occurrences(text, "<H2>Units supporting IPX/SPX</H2>"), r.ipx != 0 ? 1 : 0) << name;
    EXPECT_EQ(occurrences(text, "No Printers Found"), r.none_found ? 1 : 0) << name;
    // The address stands twice in a unit's line, but only once behind the opening of a link, so
    // this counts lines.
    EXPECT_EQ(occurrences(text, "<A HREF=\"http://10.0.0."), r.ip_lines) << name;
    EXPECT_EQ(occurrences(text, "<A HREF=\"http://127.0.0.1:34/Spx"), r.ipx_lines) << name;
    EXPECT_EQ(occurrences(text, "Spx1"), 0) << name;
    // The last 16 characters are the two closing tags of 7 each and the line end.
    EXPECT_EQ(text.substr(text.size() - 16), "</BODY></HTML>\r\n") << name;
  }
  EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(ListPageTest, UnitLinesAsTheBrowserGetsThem) {
  ASSERT_EQ(make_pages(1, 1, help_page::copy), 0);
  const std::string text = page();
  // One stretch of text across both sections also fixes their order, with the IP units first and
  // nothing between the sections but the second heading.
  EXPECT_NE(text.find("<H2>Units supporting TCP/IP</H2>\r\n"
                      "<A HREF=\"http://10.0.0.7/\">http://10.0.0.7/</A> Lab0 Print Server 0<br>\r\n"
                      "<BR><BR><H2>Units supporting IPX/SPX</H2>\r\n"
                      "<A HREF=\"http://127.0.0.1:34/Spx0-HTML/\">Spx0</A> IPX unit 0<br>\r\n</BODY></HTML>\r\n"),
            std::string::npos)
      << text;
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST_F(ListPageTest, UnitTextIsEscapedAndOnlyNamesFitForALinkGetOne) {
  enum class kind { ip, ipx };
  struct row {
    const char* name;
    kind unit;
    std::string unit_name;
    std::string description;
    std::string line;  // the unit's line on the page
  };
  const std::string script = "<script>alert('x')</script>";
  const std::string escaped_script = "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;";
  const std::string ip_link = "<A HREF=\"http://10.0.0.7/\">http://10.0.0.7/</A> ";
  // An IP unit's link is made from its address, so its name is only escaped and the link stays. An
  // IPX unit's link is made from its name, so an unfit name loses the link and is shown as escaped
  // text. An ampersand is escaped even where it already begins an entity: `Q&amp;A` becomes
  // `Q&amp;amp;A`. With an empty name the line begins with the blank that goes before the
  // description. The longest rows grow most: 255 double quotes become 1530 characters.
  const row rows[] = {
      {"ip: script in a description", kind::ip, "Lab0", script, ip_link + "Lab0 " + escaped_script + "<br>\r\n"},
      {"ip: double quote in a name", kind::ip, "Lab\"><b>0", "Print Server 0",
       ip_link + "Lab&quot;&gt;&lt;b&gt;0 Print Server 0<br>\r\n"},
      {"ip: single quote in a name", kind::ip, "O'Lab", "Print Server 0",
       ip_link + "O&#39;Lab Print Server 0<br>\r\n"},
      {"ip: ampersands", kind::ip, "R&D", "Q&amp;A", ip_link + "R&amp;D Q&amp;amp;A<br>\r\n"},
      {"ip: longest name, worst growth", kind::ip, std::string(40, '<'), std::string(255, '"'),
       ip_link + repeated("&lt;", 40) + " " + repeated("&quot;", 255) + "<br>\r\n"},
      {"ipx: script in a description", kind::ipx, "Spx0", script,
       "<A HREF=\"http://127.0.0.1:34/Spx0-HTML/\">Spx0</A> " + escaped_script + "<br>\r\n"},
      {"ipx: unit name characters", kind::ipx, "KSV-0.a_B", "IPX unit 0",
       "<A HREF=\"http://127.0.0.1:34/KSV-0.a_B-HTML/\">KSV-0.a_B</A> IPX unit 0<br>\r\n"},
      {"ipx: double quote in a name", kind::ipx, "Spx\" onclick=\"alert(1)", "IPX unit 0",
       "Spx&quot; onclick=&quot;alert(1) IPX unit 0<br>\r\n"},
      {"ipx: single quote in a name", kind::ipx, "Spx'0", "IPX unit 0", "Spx&#39;0 IPX unit 0<br>\r\n"},
      {"ipx: ampersand in a name", kind::ipx, "Spx&0", "A & B", "Spx&amp;0 A &amp; B<br>\r\n"},
      {"ipx: blank in a name", kind::ipx, "Spx 0", "IPX unit 0", "Spx 0 IPX unit 0<br>\r\n"},
      {"ipx: empty name", kind::ipx, "", "IPX unit 0", " IPX unit 0<br>\r\n"},
      {"ipx: longest name, worst growth", kind::ipx, std::string(47, '<'), std::string(255, '\''),
       repeated("&lt;", 47) + " " + repeated("&#39;", 255) + "<br>\r\n"},
  };
  for (const row& r : rows) {
    const bool ip = r.unit == kind::ip;
    char* name = ip ? disc_ip_units[0].name : sap_servers[0].name;
    char* description = ip ? disc_ip_units[0].description : sap_servers[0].description;
    // The sizes are taken from the arrays themselves, because sizeof on the pointers above would
    // give the size of a pointer.
    const std::size_t name_size = ip ? sizeof disc_ip_units[0].name : sizeof sap_servers[0].name;
    const std::size_t description_size = ip ? sizeof disc_ip_units[0].description : sizeof sap_servers[0].description;
    // The length must be below the field's size to leave room for the zero; otherwise snprintf
    // would cut the text and the row would test something shorter than it says.
    ASSERT_LT(r.unit_name.size(), name_size) << r.name;
    ASSERT_LT(r.description.size(), description_size) << r.name;
    std::snprintf(name, name_size, "%s", r.unit_name.c_str());
    std::snprintf(description, description_size, "%s", r.description.c_str());
    // Only the list under test gets a count of 1, so the page holds one heading and one line and
    // can be compared whole.
    ASSERT_EQ(make_pages(ip ? 1 : 0, ip ? 0 : 1, help_page::copy), 0) << r.name;
    const std::string heading =
        ip ? "<H2>Units supporting TCP/IP</H2>\r\n" : "<BR><BR><H2>Units supporting IPX/SPX</H2>\r\n";
    EXPECT_EQ(page(), HEAD + heading + r.line + "</BODY></HTML>\r\n") << r.name;
  }
  EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(ListPageTest, TheHelpPageIsCopiedBesideTheListPage) {
  ASSERT_EQ(make_pages(1, 0, help_page::copy), 0);
  EXPECT_EQ(page_path, "C:\\kav-disc.htm");
  EXPECT_EQ(help_path, "C:\\kavhelp.htm");
  EXPECT_EQ(plat::testing::read_whole_file(plat::host_path(help_path)), "<HTML>help</HTML>\n");
  // The name is matched without regard to case, so this spelling finds the help page too; any
  // other name leads to the list page.
  EXPECT_EQ(page_file("$$help$"), help_path) << "the gateway serves it";
  EXPECT_EQ(page_file("$$List$"), page_path);
}

TEST_F(ListPageTest, AMissingHelpPageIsToldAndTheRunGoesOn) {
  // The relative name works because SetUp made the install folder the current one.
  std::filesystem::remove("kavhelp.htm");
  // A failed copy shows its message but does not change the result, so the list page is still
  // written and 0 returned.
  ASSERT_EQ(make_pages(1, 0, help_page::copy), 0);
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text,
            "Unable to open help file.  Execution will continue, but no help will be available.");
  EXPECT_FALSE(page().empty());
}

TEST_F(ListPageTest, StartedInTheRootTheHelpPageStaysWhole) {
  ASSERT_EQ(::chdir(plat::host_path("C:\\").c_str()), 0);
  // The text differs from that of the install folder's help page, so the check below also shows
  // that the root's own file was left in place. Source and target are the same file here, and the
  // copy must stop before it opens the target for writing.
  std::ofstream(plat::host_path("C:\\kavhelp.htm")) << "<HTML>root help</HTML>\n";
  ASSERT_EQ(make_pages(1, 0, help_page::copy), 0);
  EXPECT_EQ(plat::testing::read_whole_file(plat::host_path("C:\\kavhelp.htm")), "<HTML>root help</HTML>\n");
}

TEST_F(ListPageTest, FromAHostFolderThePagesGoToTheMachinesDrive) {
  // The host's root is not on the machine's drive, so the current folder cannot supply the root
  // and the machine's own drive is used.
  ASSERT_EQ(::chdir("/"), 0);
  EXPECT_EQ(page_root(), "C:\\");
}

TEST_F(ListPageTest, AListPageThatCannotBeWrittenTakesTheHelpPageAlong) {
  // A folder cannot be replaced by the page file, so the write fails after the help page has
  // already been copied. That order is what leaves a help page to be removed.
  std::filesystem::create_directory(plat::host_path("C:\\kav-disc.htm"));  // a folder in the page's place
  EXPECT_EQ(make_pages(1, 0, help_page::copy), -1);
  ASSERT_EQ(boxes_.shown().size(), 1u);
  EXPECT_EQ(boxes_.shown()[0].text, "Unable to create file.");
  EXPECT_FALSE(plat::path_exists("C:\\kavhelp.htm"));
}

TEST_F(ListPageTest, AHostNameThatDoesNotResolveEndsTheProgram) {
  plat::testing::set_machine_setting("Host Name", "no-such-host.invalid");
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
  // empty pattern accepts any error output, which leaves the exit code 1 as the thing checked.
  // Names ending in `.invalid` are reserved and do not resolve.
  EXPECT_EXIT(write_list_page("C:\\kav-disc.htm", 1, 0), ::testing::ExitedWithCode(1), "");
}

}  // namespace
