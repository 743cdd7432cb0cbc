// The whole simulated installation on one event loop, from start to a stop
// signal: every unit's printer ports, the UDP side of the IP units (search
// answers, router), the IPX side (unit query, SAP, the NetWare server) and
// the units' SPX and web services.
#pragma once

#include <memory>
#include <vector>

#include "tools/unitsim/answer_port.h"
#include "tools/unitsim/event_loop.h"
#include "tools/unitsim/faults.h"
#include "tools/unitsim/ipx_service.h"
#include "tools/unitsim/job_store.h"
#include "tools/unitsim/port_context.h"
#include "tools/unitsim/print_port.h"
#include "tools/unitsim/search_service.h"
#include "tools/unitsim/unit_config.h"

namespace unitsim {

class simulator {
 public:
  // Throws std::system_error when the jobs folder cannot be made.
  explicit simulator(const sim_config& config);
  ~simulator();
  simulator(const simulator&) = delete;
  simulator& operator=(const simulator&) = delete;

  // Binds every port, TCP and UDP (throws bind_error), writes the ready
  // file, and serves until SIGTERM or SIGINT. Then stores the open
  // connections' jobs. SIGUSR1 ends every wait of the faults at once (see
  // end_waits()).
  void run();

 private:
  void open_ports();
  // The next random outage of the units, and the end of it.
  void schedule_outage();
  void end_outage();
  // Ports still refusing (--refuse-for) or down (--outages) come up, and
  // stalled connections read on; a test holds a fault's state this way
  // until it has seen it.
  void end_waits();
  void write_ready_file() const;

  sim_config config_;
  event_loop loop_;
  job_store store_;
  fault_plan faults_;
  std::vector<char> buffer_;
  port_context context_;
  std::vector<std::unique_ptr<print_port>> ports_;
  std::unique_ptr<search_service> search_;
  std::unique_ptr<ipx_service> ipx_;
  std::vector<std::unique_ptr<answer_port>> services_;
  // Pending while the ports refuse at the start, resp. while the units are
  // down in an outage; 0 otherwise.
  event_loop::timer_id opening_timer_ = 0;
  event_loop::timer_id outage_end_timer_ = 0;
};

}  // namespace unitsim
