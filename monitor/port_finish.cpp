/*
 * Decides whether the unit took a whole job by looking, on each pass, at both the receiving side
 * and the count of unacknowledged bytes. Neither is enough alone: the unit may close with bytes
 * outstanding, and a reset may still follow the last acknowledgement.
 */
#include "monitor/port_finish.h"

#include <limits>

#include "monitor/monitor_trace.h"
#include "platform/clock.h"

namespace {

finish_result connection_failed(const char* what, int error) {
  monitor_tracef(1, "%s failed at end of job.  Error = %d.", what, error);
  return finish_result::failed;
}

}  // namespace

finish_result finish_connection(plat::SOCKET s) {
  if (plat::ws_shutdown(s, plat::SD_SEND) != 0) return connection_failed("shutdown()", plat::wsa_get_last_error());
  // Starting at the maximum lets the first real count register as progress.
  DWORD least = std::numeric_limits<DWORD>::max();
  plat::clock_time last_progress = plat::clock_now();
  for (;;) {
    // 0 bytes once the unit has closed its side.
    char unwanted[512];
    const int got = plat::ws_recv(s, unwanted, sizeof unwanted, 0);
    if (got == plat::SOCKET_ERROR && plat::wsa_get_last_error() != plat::WSAEWOULDBLOCK) {
      return connection_failed("recv()", plat::wsa_get_last_error());
    }
    const bool unit_closed = got == 0;
    DWORD unacknowledged = 0;
    if (plat::ws_ioctl_unacknowledged(s, &unacknowledged) != 0) {
      return connection_failed("ioctlsocket()", plat::wsa_get_last_error());
    }
    if (unit_closed && unacknowledged == 0) {
      monitor_trace(0, "Printer took the whole job.");
      return finish_result::delivered;
    }
    // Only a new minimum restarts the stall clock: with counts 900, 400, 400 it runs from the
    // first 400.
    if (unacknowledged < least) {
      least = unacknowledged;
      last_progress = plat::clock_now();
    } else if (plat::clock_now() - last_progress >= FINISH_STALL_LIMIT) {
      if (unacknowledged == 0) {
        monitor_trace(1, "Printer took the whole job but kept the connection open.");
        return finish_result::delivered;
      }
      monitor_tracef(1, "Printer stopped taking data, %ld bytes not acknowledged.", static_cast<long>(unacknowledged));
      return finish_result::failed;
    }
    // The unit's close wakes the wait at once; once it has closed, only its
    // acknowledgements are waited for.
    if (unit_closed) {
      // A closed connection stays readable, so waiting for readability here would return at once
      // and spin the loop.
      plat::clock_sleep(FLOW_CONTROL_WAIT);
    } else if (got < 0) {
      plat::clock_wait_readable(s, FLOW_CONTROL_WAIT);
    }
  }
}
