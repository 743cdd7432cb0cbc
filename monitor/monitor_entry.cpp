// Library load and unload, the monitor's initialisation and the reload of the
// master printer list.
#include "common/list_file.h"
#include "common/settings_store.h"
#include "monitor/entry_points.h"
#include "monitor/monitor_state.h"
#include "monitor/monitor_trace.h"
#include "platform/export.h"

// Attach marks every handle in port_table free. Detach traces its line first, since the level 2
// call closes the trace, and then releases Windows Sockets. Other reasons do nothing and still
// return TRUE.
BOOL DllMain(void* /*instance*/, DWORD reason, void* /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    monitor_trace(0, "DllEntryPoint called for process attach.");
    for (port_handle& handle : port_table) handle.port_state = PORT_FREE;
  } else if (reason == DLL_PROCESS_DETACH) {
    monitor_trace(0, "DllEntryPoint called for process detach.");
    monitor_trace(2, nullptr);
    plat::wsa_cleanup();
  }
  return TRUE;
}

// Runs at start-up and again at each enumeration with a valid level. It takes list_lock itself;
// the lock is re-entrant, so a caller may already hold it. If the folder value cannot be read,
// file_list and master_count stay as they were and the old list remains in use.
int update_printer_list() {
  monitor_trace(0, "update_printer_list() called.");
  std::lock_guard lock(list_lock);
  char folder[100];
  if (kiv_get_registry_string(QLX_KEY, "Configuration File Directory", folder, sizeof folder) != 0) {
    monitor_trace(0, "Unable to open configuration directory key.");
  } else {
    master_count = 0;
    monitor_trace(0, "Calling add_printers_from_file()");
    master_count = add_printers_from_file(list_reader::monitor, folder, file_list, 0, PRINTER_LIST_CAPACITY,
                                          monitor_trace);
    monitor_tracef(0, "%d printers found from discovery AND from file.", master_count);
  }
  // The copy is made under the same lock as the load, so a reader holding list_lock does not see a
  // half-updated list. Bit 3 of port_type is cleared in master_list only: 11 becomes 3 there.
  for (int i = 0; i < master_count; ++i) {
    master_list[i] = file_list[i];
    master_list[i].state = 0;
    master_list[i].port_type &= ~8u;
  }
  return master_count;
}

extern "C" PLAT_API BOOL InitializeMonitorEx(plat::spool_text /*registry_root*/, plat::monitor_functions* table) {
  monitor_trace(0, "InitializeMonitorEx() called.");
  if (plat::wsa_startup(plat::make_version(1, 1), &winsock_data) != 0) {
    monitor_trace(1, "WSAStartup() failed.");
    return FALSE;
  }
  monitor_tracef(0, "WinSock version is %d.", winsock_data.version);
  monitor_trace(0, winsock_data.description);
  // The match must be exact, so a stack that grants 1.0 is refused here, before the list is loaded
  // or the table written.
  if (winsock_data.version != plat::make_version(1, 1)) {
    monitor_trace(1, "Incompatible version of WINSOCK detected.");
    return FALSE;
  }
  // The locks are process-wide objects that exist from load on.
  update_printer_list();
  *table = plat::monitor_functions{
      KivEnumPorts, KivOpenPort,  nullptr,       KivStartDocPort,  KivWritePort,
      KivReadPort,  KivEndDocPort, KivClosePort, KivAddPort,       KivConfigurePort,
      KivDeletePort, KivGetPrinterDataFromPort,  nullptr,
  };
  return TRUE;
}
