/*
 * Words a port's trouble as an English sentence and passes it to the spooler with a status kind.
 * The report functions and clear_port_status all go through set_status, which also keeps the kind
 * in the handle. report_not_reading and clear_port_status look at that kept kind and stay silent
 * when it already matches; the other two report on each call.
 */
#include "monitor/port_status.h"

#include <arpa/inet.h>

#include <string>

#include "common/dotted_address.h"
#include "platform/spooler.h"
#include "platform/winsock.h"

namespace {

// "The unit of Lab-1 at 10.0.0.5:10001"
std::string unit_of(const port_handle& port) {
  // The record holds the port in network byte order: the bytes 27 11 (hex) print as 10001.
  return "The unit of " + std::string(port.printer.name) + " at " + dotted_address(port.printer.address) + ":" +
         std::to_string(ntohs(port.printer.port));
}

void set_status(port_handle& port, DWORD kind, const std::string& text) {
  // Stored before the call, so the handle already shows the new kind while the spooler acts on it.
  port.status = kind;
  plat::set_port_status(port.printer.name, kind, text.c_str());
}

const char* lost_words(int error) {
  switch (error) {
    case 0: return "did not confirm that it has the whole job";
    case plat::WSAECONNRESET: return "broke off the connection";
    case plat::WSAETIMEDOUT: return "stopped answering";
    case plat::WSAENETDOWN:
    case plat::WSAENETUNREACH:
    case plat::WSAEHOSTDOWN:
    case plat::WSAEHOSTUNREACH: return "can no longer be reached";
    default: return "lost the connection";
  }
}

}  // namespace

void report_connect_failure(port_handle& port, int error, std::chrono::milliseconds retry) {
  // The cast to seconds drops the fraction: 2500 ms reads "2 s", 900 ms "0 s".
  const std::string next_try =
      "; next try in " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(retry).count()) + " s";
  if (error == plat::WSAECONNREFUSED) {
    set_status(port, plat::PORT_STATUS_REFUSED,
               unit_of(port) + " refuses the connection (busy with another job, or starting up)" + next_try);
  } else {
    set_status(port, plat::PORT_STATUS_UNREACHABLE,
               unit_of(port) + " cannot be reached (switched off, or the network is down)" + next_try);
  }
}

void report_not_reading(port_handle& port) {
  // A caller may repeat this on each fruitless write; the spooler hears it once until another kind
  // replaces it.
  if (port.status == plat::PORT_STATUS_NOT_READING) return;
  set_status(port, plat::PORT_STATUS_NOT_READING,
             unit_of(port) + " takes no data (the printer may be busy, paused or out of paper); still trying");
}

void report_connection_lost(port_handle& port, int error) {
  std::string text = unit_of(port) + " " + lost_words(error);
  // A reset is fully told by its words, and 0 is no error code; a timeout reads "stopped answering
  // (error 10060)".
  if (error != 0 && error != plat::WSAECONNRESET) text += " (error " + std::to_string(error) + ")";
  set_status(port, plat::PORT_STATUS_CONNECTION_LOST, text);
}

void clear_port_status(port_handle& port) {
  if (port.status == plat::PORT_STATUS_NONE) return;
  set_status(port, plat::PORT_STATUS_NONE, "");
}
