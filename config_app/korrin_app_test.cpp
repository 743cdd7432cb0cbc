#include "config_app/korrin_app.h"

#include <gtest/gtest.h>

namespace {

TEST(KorrinCommandLine, KeywordsInAnyLetterCase) {
  struct row {
    const char* line;
    korrin_mode mode;
  };
  const row rows[] = {
      {"-Uninstall", korrin_mode::uninstall},   {"-UNINSTALL", korrin_mode::uninstall},
      {"  -uninstall", korrin_mode::uninstall}, {"-install", korrin_mode::install},
      {"-INSTALL", korrin_mode::install},       {"-First", korrin_mode::first_run},
      {"", korrin_mode::settings},              {"-install x", korrin_mode::settings},
      {"-install ", korrin_mode::settings},     {"install", korrin_mode::settings},
      {"-firstrun", korrin_mode::settings},
  };
  for (const row& r : rows) EXPECT_EQ(mode_of(r.line), r.mode) << "\"" << r.line << "\"";
}

}  // namespace
