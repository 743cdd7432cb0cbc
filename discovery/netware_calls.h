// The NetWare client calls of the bindery scan, looked up at run time in
// libquillon_netware.so (found through the program's library path), so that
// the search runs on machines without the NetWare client. One library object
// per scan, on the search's thread.
#pragma once

#include "netware/netware_client.h"

struct netware_calls {
  decltype(&NWCallsInit) calls_init;
  decltype(&NWCCScanConnRefs) scan_conn_refs;
  decltype(&NWCCOpenConnByRef) open_conn_by_ref;
  decltype(&NWScanObject) scan_object;
  decltype(&NWReadPropertyValue) read_property_value;
  decltype(&NWCCCloseConn) close_conn;
};

// The NetWare client library, loaded while the object lives.
class netware_library {
 public:
  netware_library();
  ~netware_library();
  netware_library(const netware_library&) = delete;
  netware_library& operator=(const netware_library&) = delete;

  // The calls; null when the library or one of its calls is missing.
  const netware_calls* calls() const { return loaded_ ? &calls_ : nullptr; }

 private:
  void* handle_ = nullptr;
  netware_calls calls_{};
  bool loaded_ = false;
};
