/*
 * Compares error_text() with whole messages, numbers included, so a change to the wording or to an
 * error constant's value shows.
 */
#include "platform/error_text.h"

#include <gtest/gtest.h>

namespace plat {
namespace {

TEST(ErrorText, RegistryFailuresInWordsWithTheirCode) {
  const struct {
    DWORD code;
    const char* text;
  } rows[] = {
      {ERROR_DISK_FULL, "the registry's disk is full (error 112)"},
      {ERROR_CANTOPEN, "the registry file is damaged or locked (error 1011)"},
      {ERROR_CANTREAD, "the registry file cannot be read (error 1012)"},
      {ERROR_CANTWRITE, "the registry file cannot be written (error 1013)"},
      {ERROR_NOT_ENOUGH_MEMORY, "out of memory (error 8)"},
      {ERROR_FILE_NOT_FOUND, "no such key or value (error 2)"},
      {10061, "error 10061"},
  };
  // The last row, 10061, has no words and takes the fallback; the code is printed to tell which
  // row failed.
  for (const auto& row : rows) EXPECT_EQ(error_text(row.code), row.text) << row.code;
}

}  // namespace
}  // namespace plat
