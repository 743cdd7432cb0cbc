// Links of unit pages rewritten to lead back through the gateway, for unit
// KSV_000123 on a machine whose address is 10.0.0.5.
#include "access_app/link_rewriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The port is spelled out here while SetUp stores GATEWAY_PORT, so these expectations hold only
// while that constant is 34.
constexpr const char* GATEWAY = "http://10.0.0.5:34/KSV_000123/";

class LinkRewriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing the whole connection gives every field a known value before the two names are
    // copied in.
    std::memset(&connection_, 0, sizeof connection_);
    std::strcpy(connection_.local_address, "10.0.0.5");
    std::strcpy(connection_.unit.unit_name, "KSV_000123");
    gateway_port.store(GATEWAY_PORT);
    // The capture is shared by the whole process and outlives a fixture, so it is emptied to keep
    // one test from feeding the next.
    store_forms_tail("", 0);
  }

  // Text of HTML_LINE_SIZE characters or more is cut before the rewrite, so a comparison with the
  // full text needs a shorter one.
  std::string rewritten(const std::string& text) {
    char line[HTML_LINE_SIZE];
    std::snprintf(line, sizeof line, "%s", text.c_str());
    rewrite_html_line(connection_, line);
    return line;
  }
  static std::string forms_tail() {
    char tail[FORMS_TAIL_SIZE];
    read_forms_tail(tail);
    return tail;
  }

  GatewayConnection connection_;
};

TEST_F(LinkRewriter, RewritesEveryLinkItKnows) {
  const std::string g = GATEWAY;
  // The opener rows show the insertion point: `window.open("` is 13 characters, so the address
  // without a final slash lands right before `/stat.htm`. In the row with both an opener and a
  // link, the href stays `/a` because the search starts behind the opener. In the blanks row the
  // space inside the quotes is dropped along with the slash.
  const struct {
    const char* name;
    std::string line;
    std::string expected;
  } cases[] = {
      {"a root-relative href", "<a href=\"/status.htm\">Status</a>\r\n",
       "<a href=\"" + g + "status.htm\">Status</a>\r\n"},
      {"a relative SRC in capitals, from the unit's root", "<img SRC=\"logo.gif\">\r\n",
       "<img SRC=\"" + g + "logo.gif\">\r\n"},
      {"white space around = and inside the value", "<a href = \" /x.htm\">", "<a href = \"" + g + "x.htm\">"},
      {"an absolute link naming the unit in any case", "<a href=\"http://ksv_000123/a.htm\">",
       "<a href=\"" + g + "a.htm\">"},
      {"an absolute link naming only the unit", "<a href=\"http://KSV_000123\">", "<a href=\"" + g + "\">"},
      {"an absolute link elsewhere", "<a href=\"http://other/a.htm\">", "<a href=\"http://other/a.htm\">"},
      {"javascript", "<a href=\"javascript:history.back()\">", "<a href=\"javascript:history.back()\">"},
      {"an unquoted value", "<a href=status.htm>", "<a href=status.htm>"},
      {"a value in single quotes", "<a href='status.htm'>", "<a href='status.htm'>"},
      {"no closing quote", "<a href=\"/status.htm>", "<a href=\"/status.htm>"},
      {"the word action without =", "<p>take action\r\n", "<p>take action\r\n"},
      {"a name inside a longer word", "<img data-src=\"/x.gif\">", "<img data-src=\"" + g + "x.gif\">"},
      {"two links on one line", "<a href=\"/a.htm\">A</a><a href=\"b.htm\">B</a>",
       "<a href=\"" + g + "a.htm\">A</a><a href=\"" + g + "b.htm\">B</a>"},
      {"an elsewhere link before one of the unit's", "<a href=\"http://x/\">X</a> <a href=\"/y\">",
       "<a href=\"http://x/\">X</a> <a href=\"" + g + "y\">"},
      {"a window opener's argument", "window.open(\"/stat.htm\", \"w\");\r\n",
       "window.open(\"http://10.0.0.5:34/KSV_000123/stat.htm\", \"w\");\r\n"},
      {"a window opener and a link", "<a href=\"/a\" onclick=\"window.open('/b')\">",
       "<a href=\"/a\" onclick=\"window.open('http://10.0.0.5:34/KSV_000123/b')\">"},
      {"a window opener at the very end", "x window.open(", "x window.open(http://10.0.0.5:34/KSV_000123"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rewritten(c.line), c.expected) << c.name;
  }
}

TEST_F(LinkRewriter, FormActionsLeaveTheirTailForThePreviousPageLink) {
  const std::string g = GATEWAY;
  const std::string long_tail(40, 't');
  // The rows run in order and share one capture, so a row that should change nothing expects the
  // tail of an earlier row. Their order therefore matters: moving one changes what the rows after
  // it must expect.
  const struct {
    const char* name;
    std::string line;
    std::string tail_after;  // forms_tail after the line
  } cases[] = {
      {"a quoted action and its >", "<form action=\"/Forms/abc\">", "abc"},
      {"a method attribute before the >", "<form action=\"/Forms/set\" method=post>", "set\" method=pos"},
      {"a line without Forms/ keeps the capture", "<a href=\"/x\">", "set\" method=pos"},
      {"> right after Forms/", "<a href=\"/x\">Forms/></a>", ""},
      {"a long capture is cut to 31", "<form action=\"/Forms/" + long_tail + "\">", long_tail.substr(0, 31)},
      {"no > after Forms/ keeps the capture", "<form action=\"/Forms/abc\"", long_tail.substr(0, 31)},
      {"a line without links captures nothing", "Forms/zz\">", long_tail.substr(0, 31)},
  };
  for (const auto& c : cases) {
    rewritten(c.line);
    EXPECT_EQ(forms_tail(), c.tail_after) << c.name;
  }
  // The captured tail runs past the quote into the next attribute, but the link itself is
  // rewritten from its quoted value alone.
  EXPECT_EQ(rewritten("<form action=\"/Forms/set\" method=post>"),
            "<form action=\"" + g + "Forms/set\" method=post>");

  // Sets the capture directly, so what follows does not depend on the rows above.
  store_forms_tail("echo", 4);
  // The tail and the path are joined with nothing between them: `echo` and `form.htm` give
  // `echoform.htm`.
  EXPECT_EQ(rewritten("<a href=\"form.htm\">Back to the previous page</a>\r\n"),
            "<a href=\"" + g + "echoform.htm\">Back to the previous page</a>\r\n");
  // The phrase is looked for from the first link's closing quote to the end of the line, so it
  // counts for `a.htm` although it is the text of the second link.
  EXPECT_EQ(rewritten("<a href=\"a.htm\">A</a> <a href=\"b.htm\">previous page</a>"),
            "<a href=\"" + g + "echoa.htm\">A</a> <a href=\"" + g + "b.htm\">previous page</a>")
      << "only the first link of a line takes the previous-page form";
}

TEST_F(LinkRewriter, LinksThatWouldNotFitAreLeftAsTheyAre) {
  // 36 links of 14 characters: rewriting them all would outgrow the line.
  std::string line;
  // Each rewrite replaces the 2 characters `/x` by 31, so the line grows by 29 a link and by 1044
  // if all 36 were rewritten.
  for (int i = 0; i < 36; ++i) line += "<a href=\"/x\">";
  line += "\r\n";
  const std::string result = rewritten(line);
  EXPECT_LT(result.size(), static_cast<std::size_t>(HTML_LINE_SIZE));
  // Some links must have been rewritten; a line returned untouched would pass the size check and
  // the comparison below.
  EXPECT_NE(result.find(GATEWAY), std::string::npos);
  // Each rewritten value is the gateway's prefix and the old value.
  const std::string prefix = "http://10.0.0.5:34/KSV_000123";
  std::string without = result;
  for (auto at = without.find(prefix); at != std::string::npos; at = without.find(prefix)) {
    without.erase(at, prefix.size());
  }
  EXPECT_EQ(without, line) << "nothing of the line is lost";

  // The new value would be the 30 characters of GATEWAY plus 490, which makes 520. The line itself
  // is short, so it is the limit on a value that refuses it.
  const std::string long_path = "<a href=\"/" + std::string(490, 'p') + "\">";
  EXPECT_EQ(rewritten(long_path), long_path) << "a new value longer than 511 characters";
}

// The unit's name is written into links only when nothing in it can end a
// value's quotes or the path segment it stands in: a unit with any other
// name keeps its lines as they are.
TEST_F(LinkRewriter, AUnitNameIsWrittenOnlyWhenMadeOfLettersDigitsAndDashUnderscoreDot) {
  // Holds both an opener and a quoted link, so each name is tried in both places where it can be
  // written.
  const std::string line = "<script>window.open('/w.htm')</script><a href=\"/s.htm\">\r\n";
  const struct {
    const char* name;
    bool written;
  } cases[] = {
      {"Lab-2_b.C9", true},
      {"Evil',document.title='XSS@'+document.domain,'", false},
      {"Ev\"il", false},
      {"Lab 2", false},
      {"<b>", false},
      {"a/b", false},
      {"a\\b", false},
      {"na%27me", false},
      {"caf\xc3\xa9", false},
      {"tab\there", false},
      {"", false},
  };
  for (const auto& c : cases) {
    std::snprintf(connection_.unit.unit_name, sizeof connection_.unit.unit_name, "%s", c.name);
    // Without a final slash, because both values in the line bring their own.
    const std::string g = std::string("http://10.0.0.5:34/") + c.name;
    const std::string expected =
        c.written ? "<script>window.open('" + g + "/w.htm')</script><a href=\"" + g + "/s.htm\">\r\n" : line;
    // For a refused name the whole line must come back, opener included.
    EXPECT_EQ(rewritten(line), expected) << "unit name \"" << c.name << "\"";
  }
}

TEST_F(LinkRewriter, FindLinkReportsThePathInTheLinesCaseAndLeavesTheTextAlone) {
  const char* text = "<A HREF=\"/Status.HTM\">";
  char path[LINK_VALUE_SIZE];
  const char* end = nullptr;
  const char* value = find_link(connection_, text, path, &end);
  ASSERT_NE(value, nullptr);
  // The opening quote is at offset 8, so the value starts at 9 with its slash, and 11 characters
  // later the closing quote is at 20. The reported path leaves the slash out, but the reported
  // position does not.
  EXPECT_EQ(value, text + 9);
  EXPECT_EQ(end, text + 20);
  EXPECT_STREQ(path, "Status.HTM");
  EXPECT_STREQ(text, "<A HREF=\"/Status.HTM\">");
  EXPECT_EQ(find_link(connection_, "", path, &end), nullptr);

  const char* words = "xx src y href";
  // `src` starts at 3 and ends before 6. It is found although `href` is tried first, since the
  // position decides.
  EXPECT_EQ(find_first_keyword(words), words + 6);
  // The match starts at 7 and includes the blank, so the result is 9, the first letter of `href`.
  EXPECT_EQ(find_after(words, "y "), words + 9);
  EXPECT_EQ(find_after(words, "zz"), nullptr);
  EXPECT_STREQ(skip_white(" \t\r\nx"), "x");
}

}  // namespace
