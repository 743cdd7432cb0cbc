// The stand-in registry: keys below HKEY_LOCAL_MACHINE kept in a SQLite
// database of the machine folder. Key and value names compare without regard
// to letter case; values keep their type and raw bytes. A key handle is only
// a name for a key row: each call does its work in one transaction on the
// calling thread's own database connection (see registry_connection.h), so
// several processes can share the registry. Reads never write.
//
// Results are error codes: ERROR_SUCCESS (0), ERROR_FILE_NOT_FOUND (2) for a
// missing key or value, ERROR_MORE_DATA (234) for a value longer than the
// buffer, ERROR_ACCESS_DENIED (5) for a write through a read-only handle,
// ERROR_INVALID_HANDLE (6), ERROR_KEY_DELETED (1018); when the database fails,
// ERROR_DISK_FULL (112), ERROR_CANTREAD (1012), ERROR_CANTWRITE (1013),
// ERROR_NOT_ENOUGH_MEMORY (8), or ERROR_CANTOPEN (1011) when the file cannot be
// opened, is damaged, or stays locked. error_text.h puts them in words.
//
// Thread-safe: handles may be used from any thread.
#pragma once

#include <cstdint>

#include "platform/export.h"
#include "platform/win_types.h"

namespace plat {

using reg_key = std::uint32_t;
inline constexpr reg_key HKEY_LOCAL_MACHINE = 0x80000002u;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

inline constexpr DWORD KEY_READ = 0x20019;
inline constexpr DWORD KEY_WRITE = 0x20006;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens the subkey `sub` of `parent` (levels may be separated by
// backslashes; an empty or null `sub` opens `parent` once more). The caller
// closes `*out` with reg_close_key. The network adapter keys are brought in
// step with the host's interfaces before they are opened (see adapter_keys.h).
PLAT_API LONG reg_open_key(reg_key parent, const char* sub, DWORD access, reg_key* out);

// As reg_open_key, creating every missing level. `disposition` may be null.
PLAT_API LONG reg_create_key(reg_key parent, const char* sub, DWORD access, reg_key* out,
                             DWORD* disposition);

PLAT_API LONG reg_close_key(reg_key key);

// Reads a value (null or empty name: the key's default value). With `data`
// null only `*size` and `*type` are filled. `*size` is the buffer size on the
// way in and the value's size on the way out; a value longer than the buffer
// gives ERROR_MORE_DATA and leaves the buffer unspecified. `type` may be null.
PLAT_API LONG reg_query_value(reg_key key, const char* name, DWORD* type, BYTE* data, DWORD* size);

// Stores `size` bytes of `data` under `name` with the given type.
PLAT_API LONG reg_set_value(reg_key key, const char* name, DWORD type, const BYTE* data, DWORD size);

PLAT_API LONG reg_delete_value(reg_key key, const char* name);

// Deletes the subkey `sub` of `parent` with everything below it.
PLAT_API LONG reg_delete_tree(reg_key parent, const char* sub);

// Enumerates subkey names and value names by index, in name order. `*size`
// is the buffer size in bytes on the way in (room for the terminating zero)
// and the name's length without it on the way out. ERROR_NO_MORE_ITEMS ends
// the walk.
PLAT_API LONG reg_enum_key(reg_key key, DWORD index, char* name, DWORD* size);
PLAT_API LONG reg_enum_value(reg_key key, DWORD index, char* name, DWORD* size, DWORD* type);

}  // namespace plat
