// The monitor's process-wide state, alive as long as the library is loaded.
//
// Locks (re-entrant, never deleted):
//   list_lock     guards file_list, master_list, master_count and the
//                 allocation of port handles;
//   connect_lock  guards the connect and disconnect transitions of a handle;
//   open_lock     makes KivOpenPort run one at a time.
// Order: open_lock before list_lock; connect_lock is never held with another
// lock; no lock is held while waiting or connecting.
//
// A port handle is used by one spooler thread at a time; its state is atomic
// because the allocator reads every handle's state.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/printer_record.h"
#include "platform/spooler.h"
#include "platform/winsock.h"

inline constexpr int PORT_COUNT = 20;

enum port_state_value : std::int32_t {
  PORT_FREE = 0,
  PORT_OPEN = 1,
  PORT_STARTED = 2,
  PORT_CONNECTING = 3,
  PORT_CONNECTED = 4,
};

struct port_handle {
  // The job's connection: the handle's own from the connect (PORT_CONNECTED)
  // until a failed send or the end of the job closes it under connect_lock.
  plat::SOCKET socket;
  std::atomic<std::int32_t> port_state;
  // The port's printer as the list had it at the open, and again at each
  // connect of the job.
  printer_record printer;
  plat::spool_handle printer_handle;
  DWORD job_id;
  // The spooler has written bytes of this pass of the job: without a
  // connection at its end they have not reached the unit.
  bool job_written;
  // A send on the current connection has succeeded: from then on a failure
  // of the connection loses the job, which then starts again from its first
  // byte on a new connection.
  bool carried_bytes;
  // This pass of the job cannot end as sent: its connection failed after
  // carrying bytes, or its port left the printer list.
  bool job_lost;
  // What the handle last told the spooler of its port (plat::PORT_STATUS_*).
  DWORD status;
};

extern printer_record master_list[PRINTER_LIST_CAPACITY];
extern printer_record file_list[PRINTER_LIST_CAPACITY];
extern int master_count;
extern port_handle port_table[PORT_COUNT];

extern std::recursive_mutex list_lock;
extern std::recursive_mutex connect_lock;
extern std::recursive_mutex open_lock;

extern plat::wsa_data winsock_data;

// The monitor's name in level-2 port information.
inline constexpr const char* MONITOR_NAME = "Network Printer Redirector";
