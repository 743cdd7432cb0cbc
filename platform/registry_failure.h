// Internal to the platform library: failures of the SQLite database behind
// the stand-in registry. The registry's database code throws them; the
// registry calls catch them at their boundary and return the error number
// `error_from_sqlite` gives, so no exception leaves the library.
//
// Free of state: safe from any thread.
#pragma once

#include "platform/win_types.h"

struct sqlite3;

namespace plat::regdb {

struct sqlite_failure {
  int code;
  int system_error = 0;  // the errno behind it, when there is one
};

// Throws `code` with the errno of `db`'s last failure (`db` may be null).
[[noreturn]] void throw_failure(sqlite3* db, int code);

// The error number of a failure: ERROR_DISK_FULL, ERROR_NOT_ENOUGH_MEMORY,
// ERROR_CANTWRITE, ERROR_CANTREAD or ERROR_CANTOPEN.
LONG error_from_sqlite(const sqlite_failure& failure);

}  // namespace plat::regdb
