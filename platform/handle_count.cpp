/*
 * Adds up the open registry keys and printer handles, and refuses a null pointer before anything
 * is counted.
 */
#include "platform/handle_count.h"

#include "platform/handle_tables.h"
#include "platform/last_error.h"

namespace plat {

BOOL get_process_handle_count(DWORD* count) {
  if (count == nullptr) {
    set_last_error(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *count = static_cast<DWORD>(internal::open_registry_keys() + internal::open_printer_handles());
  return TRUE;
}

}  // namespace plat
