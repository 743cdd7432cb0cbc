#include "platform/registry_failure.h"

#include <sqlite3.h>

#include <cerrno>

namespace plat::regdb {

void throw_failure(sqlite3* db, int code) {
  throw sqlite_failure{code, db != nullptr ? sqlite3_system_errno(db) : 0};
}

LONG error_from_sqlite(const sqlite_failure& failure) {
  // A full disk shows in SQLite's codes only where SQLite expected it; else
  // the failed file operation's errno tells.
  const int code = failure.code;
  const bool file_failure = (code & 0xff) == SQLITE_IOERR || (code & 0xff) == SQLITE_CANTOPEN;
  if (file_failure && (failure.system_error == ENOSPC || failure.system_error == EDQUOT)) {
    return static_cast<LONG>(ERROR_DISK_FULL);
  }
  switch (code & 0xff) {
    case SQLITE_NOMEM:
      return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
    case SQLITE_FULL:
      return static_cast<LONG>(ERROR_DISK_FULL);
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return static_cast<LONG>(ERROR_CANTWRITE);
    case SQLITE_IOERR:
      return static_cast<LONG>(code == SQLITE_IOERR_READ || code == SQLITE_IOERR_SHORT_READ ? ERROR_CANTREAD
                                                                                            : ERROR_CANTWRITE);
    default:  // cannot open, not a database, damaged, locked past the wait
      return static_cast<LONG>(ERROR_CANTOPEN);
  }
}

}  // namespace plat::regdb
