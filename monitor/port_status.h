// What a port tells the spooler of its unit while a job runs: that the unit
// refuses the connection or cannot be reached, and when the port tries
// again; that it takes no data; that the job's connection failed. The words
// name the port and the unit's address as the port's printer record has
// them. The status goes once the unit takes data again, and when the port is
// closed.
//
// Called by the spooler thread that runs the handle's job, with no lock held:
// the spooler may report the status to its user from within the call.
#pragma once

#include <chrono>

#include "monitor/monitor_state.h"

// The connect failed with Windows Sockets code `error`; the port tries again
// after `retry`.
void report_connect_failure(port_handle& port, int error, std::chrono::milliseconds retry);

// A write call took no bytes on the connection.
void report_not_reading(port_handle& port);

// The job's connection failed with Windows Sockets code `error`, or, with 0,
// the unit did not confirm the whole job at its end.
void report_connection_lost(port_handle& port, int error);

// The unit takes data, or the port has no job: nothing to tell.
void clear_port_status(port_handle& port);
