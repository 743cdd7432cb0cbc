/*
 * Checks lookup by id and "%1" replacement against one constant table shared by both tests. Its
 * strings hold no marker, one marker, and two beside a "%2" that has to stay.
 */
#include "dialogs/string_table.h"

#include <gtest/gtest.h>

namespace dlg {
namespace {

const string_table table{
    {101, "&About..."},
    {102, "failed to open file: %1"},
    {103, "%1 and again %1, no %2"},
};

TEST(StringTable, LoadsTheTextOfAnIdAndNothingForAnUnknownOne) {
  EXPECT_EQ(table.load(101), "&About...");
  EXPECT_EQ(table.load(102), "failed to open file: %1");
  EXPECT_EQ(table.load(100), "");
  EXPECT_EQ(table.format(100, "x"), "");
}

TEST(StringTable, FormatReplacesEveryPercentOneOnlyOnce) {
  struct row {
    int id;
    const char* argument;
    const char* text;
  };
  // The argument "a%1b" shows that inserted text is not scanned again: a search restarted at the
  // front would find the new marker without end.
  const row rows[] = {
      {101, "x", "&About..."},
      {102, "/tmp/list.ini", "failed to open file: /tmp/list.ini"},
      {102, "", "failed to open file: "},
      {103, "/list", "/list and again /list, no %2"},
      {103, "a%1b", "a%1b and again a%1b, no %2"},  // an inserted "%1" stays
  };
  for (const row& r : rows) EXPECT_EQ(table.format(r.id, r.argument), r.text) << r.id << " " << r.argument;
}

}  // namespace
}  // namespace dlg
