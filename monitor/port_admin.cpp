// The port administration entry points: the monitor's ports are the selected
// printers of the list file, so adding, configuring and deleting ports from the
// spooler is not offered. Each entry traces its call and answers with the
// not-implemented code.
#include <cstring>

#include "monitor/entry_points.h"
#include "monitor/monitor_trace.h"
#include "platform/last_error.h"

namespace {

const char* text_of(plat::spool_text text) { return text != nullptr ? static_cast<const char*>(text) : "(null)"; }

BOOL not_implemented(BOOL result) {
  plat::set_last_error(plat::E_NOTIMPL);
  return result;
}

}  // namespace

BOOL KivAddPort(plat::spool_text server, std::intptr_t /*window*/, plat::spool_text monitor_name) {
  monitor_tracef(0, "KivAddPort() called, pName = %s, pMonitorName = %s", text_of(server), text_of(monitor_name));
  return not_implemented(FALSE);
}

BOOL KivConfigurePort(plat::spool_text server, std::intptr_t /*window*/, plat::spool_text port_name) {
  monitor_tracef(0, "KivConfigurePort() called, pName = %s, pPortName = %s", text_of(server), text_of(port_name));
  return not_implemented(TRUE);
}

BOOL KivDeletePort(plat::spool_text server, std::intptr_t /*window*/, plat::spool_text port_name) {
  monitor_tracef(0, "KivDeletePort() called, pName = %s, pPortName = %s", text_of(server), text_of(port_name));
  return not_implemented(FALSE);
}

BOOL KivGetPrinterDataFromPort(plat::port_handle_t /*handle*/, DWORD control_id, plat::spool_text value_name,
                               plat::spool_text in_buffer, DWORD /*in_size*/, void* /*out_buffer*/,
                               DWORD /*out_size*/, DWORD* /*returned*/) {
  monitor_trace(0, "KivGetPrinterDataFromPort() called, returning FAILURE.");
  monitor_tracef(0, "controlID = %d", static_cast<int>(control_id));
  if (value_name != nullptr) {
    const char* name = static_cast<const char*>(value_name);
    monitor_tracef(0, "strlen (pValuename) = %d", static_cast<int>(std::strlen(name)));
    monitor_tracef(0, "%.40s", name);
  } else {
    monitor_trace(0, "pValueName is NULL.");
  }
  if (in_buffer != nullptr) {
    const char* input = static_cast<const char*>(in_buffer);
    monitor_tracef(0, "strlen (lpInBuffer) = %d", static_cast<int>(std::strlen(input)));
    monitor_tracef(0, "%.40s", input);
  }
  return not_implemented(FALSE);
}
