// Unit text escaped for our pages, and the names that may go into a link.
#include "access_app/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HtmlText, EscapesWhatCouldEndTextOrAnAttribute) {
  struct row {
    const char* name;
    std::string text;
    std::string escaped;
  };
  // The "ampersand first" row pins that text which looks escaped already is escaped again. The
  // last row's seven bytes, among them a control byte, a non-ASCII byte and a percent sign, must
  // come out unchanged.
  const row rows[] = {
      {"plain", "Print Server 1", "Print Server 1"},
      {"empty", "", ""},
      {"script", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"double quote", "a\"b", "a&quot;b"},
      {"single quote", "a'b", "a&#39;b"},
      {"ampersand first", "&amp;", "&amp;amp;"},
      {"every one", "&<>\"'", "&amp;&lt;&gt;&quot;&#39;"},
      {"other bytes kept", std::string("\t\r\n\x7f\xe9%s", 7), std::string("\t\r\n\x7f\xe9%s", 7)},
  };
  for (const row& r : rows) {
    // Starting with text on the page shows that the function appends and does not replace.
    std::string page = "kept ";
    append_html_text(page, r.text);
    EXPECT_EQ(page, "kept " + r.escaped) << r.name;
  }
}

TEST(HtmlText, OnlyUnitNameCharactersGoIntoALink) {
  struct row {
    std::string name;
    bool link;
  };
  // The last row gives its length, 3, because the null byte would otherwise end the name at "a",
  // which is accepted.
  const row rows[] = {
      {"KSV_000123", true}, {"Lab-2.floor_3", true}, {"az09AZ", true}, {"", false},
      {"Lab 2", false},     {"a\"b", false},         {"a'b", false},   {"a<b", false},
      {"a/b", false},       {"a%20", false},         {"a?b", false},   {"a#b", false},
      {"caf\xe9", false},   {std::string("a\0b", 3), false},
  };
  for (const row& r : rows) EXPECT_EQ(is_link_name(r.name), r.link) << r.name;
}

}  // namespace
