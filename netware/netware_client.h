// The NetWare client stand-in: the six calls of the workstation's NetWare
// client libraries that a bindery scan uses, in libquillon_netware.so. The
// product binds them at run time (dlopen and dlsym by these names) and runs
// without the library.
//
// The calls talk to a NetWare server on the emulated IPX network through the
// machine's IPX sockets (bindery_protocol.h has the protocol):
//   NWCallsInit         finds the servers that answer a SAP query for file
//                       servers within 1 s; non-zero when none answers (or
//                       the machine has no IPX)
//   NWCCScanConnRefs    one connection reference per server found, from
//                       iterator 0; non-zero when none is left
//   NWCCOpenConnByRef   attaches to the server of a reference; a handle
//   NWScanObject        the next bindery object of a type whose name
//                       matches ("*": any), from object id FFFFFFFF
//   NWReadPropertyValue a segment (from 1) of an object's property, 128 bytes
//   NWCCCloseConn       closes a handle
// Every call returns 0 on success and a NetWare completion code otherwise
// (0x8801 invalid connection, 0x89FC no such object, 0x89FB no such
// property, 0x88FF no server or no answer within 2 s).
//
// Object types are passed as the NetWare interface passes them, in swapped
// byte order: the service type 0x0414 is passed as 0x1404.
//
// Thread-safe: the servers found and the open connections are guarded by one
// lock; each request waits for its own answer.
#pragma once

#include <cstdint>

#include "platform/export.h"

extern "C" {

using nw_connection_reference = std::uint32_t;
using nw_connection_handle = std::uint32_t;

PLAT_API int NWCallsInit(void* reserved1, void* reserved2);
PLAT_API int NWCCScanConnRefs(std::uint32_t* iterator, nw_connection_reference* reference);
PLAT_API int NWCCOpenConnByRef(nw_connection_reference reference, std::uint32_t open_state, std::uint32_t reserved,
                               nw_connection_handle* handle);
// `object_name` receives at most 48 bytes, zero-terminated.
PLAT_API int NWScanObject(nw_connection_handle connection, const char* search_name, std::uint16_t search_type,
                          std::uint32_t* object_id, char* object_name, std::uint16_t* object_type,
                          std::uint8_t* has_properties, std::uint8_t* flags, std::uint8_t* security);
// `value` receives 128 bytes.
PLAT_API int NWReadPropertyValue(nw_connection_handle connection, const char* object_name, std::uint16_t object_type,
                                 const char* property_name, std::uint8_t segment, std::uint8_t* value,
                                 std::uint8_t* more_segments, std::uint8_t* property_flags);
PLAT_API int NWCCCloseConn(nw_connection_handle connection);

}  // extern "C"
