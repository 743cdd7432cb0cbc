#include "discovery/netware_calls.h"

#include <dlfcn.h>

#include "platform/console.h"

namespace {

constexpr const char* NETWARE_LIBRARY = "libquillon_netware.so";
// Where a program that does not find it through its own library path (one in
// a machine) finds the host's: the product folder of this build's prefix, and
// of /usr, where the Debian package puts it.
constexpr const char* INSTALLED_LIBRARIES[] = {QUILLON_NETWARE_LIBRARY, QUILLON_PACKAGE_NETWARE_LIBRARY};

// dlmopen into the program's own namespace is dlopen, found through the
// program's library path; it is called so because the sanitizers' dlopen
// wrapper searches the path of the sanitizer's library instead.
void* open_library() {
  void* handle = ::dlmopen(LM_ID_BASE, NETWARE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  for (const char* path : INSTALLED_LIBRARIES) {
    if (handle == nullptr) handle = ::dlmopen(LM_ID_BASE, path, RTLD_NOW | RTLD_LOCAL);
  }
  return handle;
}

template <typename Call>
bool look_up(void* handle, const char* name, Call& call) {
  call = reinterpret_cast<Call>(::dlsym(handle, name));
  return call != nullptr;
}

}  // namespace

netware_library::netware_library() : handle_(open_library()) {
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
