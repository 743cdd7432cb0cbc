#include "discovery/netware_calls.h"

#include <dlfcn.h>

#include "platform/console.h"

namespace {

constexpr const char* NETWARE_LIBRARY = "libquillon_netware.so";

template <typename Call>
bool look_up(void* handle, const char* name, Call& call) {
  call = reinterpret_cast<Call>(::dlsym(handle, name));
  return call != nullptr;
}

}  // namespace

// dlmopen into the program's own namespace is dlopen, found through the
// program's library path; it is called so because the sanitizers' dlopen
// wrapper searches the path of the sanitizer's library instead.
netware_library::netware_library() : handle_(::dlmopen(LM_ID_BASE, NETWARE_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) {
    plat::console_printf("NetWare client not loaded: %s\n", ::dlerror());
    return;
  }
  loaded_ = look_up(handle_, "NWCallsInit", calls_.calls_init) &&
            look_up(handle_, "NWCCScanConnRefs", calls_.scan_conn_refs) &&
            look_up(handle_, "NWCCOpenConnByRef", calls_.open_conn_by_ref) &&
            look_up(handle_, "NWScanObject", calls_.scan_object) &&
            look_up(handle_, "NWReadPropertyValue", calls_.read_property_value) &&
            look_up(handle_, "NWCCCloseConn", calls_.close_conn);
  if (!loaded_) plat::console_printf("NetWare client incomplete: %s\n", ::dlerror());
}

netware_library::~netware_library() {
  if (handle_ != nullptr) ::dlclose(handle_);
}
