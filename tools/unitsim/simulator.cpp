/*
 * Runs the whole simulation on one event loop, from binding the ports to closing them. Printer
 * ports are bound first and opened at once or after the refusal time, while the UDP, IPX and other
 * services start without that delay. Once everything is bound the ready file is written and the
 * loop runs until a signal stops it. Outages form a chain of timers: a gap, the ports down, the
 * ports up, the next gap. SIGUSR1 cuts short the waits whose timer ids are kept.
 */
#include "tools/unitsim/simulator.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "tools/unitsim/loop_signals.h"
#include "tools/unitsim/unit_services.h"

namespace unitsim {

void port_context::log(const std::string& line) const {
  if (!quiet) std::fprintf(stderr, "unitsim: %s\n", line.c_str());
}

simulator::simulator(const sim_config& config)
    : config_(config),
      store_(config.jobs_dir),
      faults_(config.faults),
      buffer_(read_buffer_size),
      context_{loop_, store_, faults_, buffer_, config.quiet} {}

simulator::~simulator() = default;

void simulator::run() {
  for (const unit_desc& unit : config_.units) {
    if (!unit.protocols.ip) continue;
    for (unsigned position = 1; position <= unit.ports; ++position) {
      auto port = std::make_unique<print_port>(context_, unit.address, unit.tcp_port(position));
      // Binding is separate from opening so that a taken port ends the start here, before the
      // ready file exists, even when connections are to be refused at first.
      port->bind();
      ports_.push_back(std::move(port));
    }
  }

  // The UDP side does not refuse: only printer ports come online late.
  search_ = std::make_unique<search_service>(context_, config_);
  if (search_->wanted()) {
    search_->bind();
    search_->start();
  }
  ipx_ = std::make_unique<ipx_service>(context_, config_);
  if (ipx_->wanted()) {
    ipx_->bind();
    ipx_->start();
  }
  // The units' other services come online at once: --refuse-for is about
  // printing.
  services_ = unit_service_ports(context_, config_.units);
  for (auto& service : services_) service->open();
  if (!services_.empty()) context_.log(std::to_string(services_.size()) + " SPX and web port(s) open");

  const fault_options& faults = config_.faults;
  if (faults.random_reset_percent > 0 || faults.outage_every.count() > 0) {
    context_.log("random faults from seed " + std::to_string(faults_.seed()));
  }
  if (config_.faults.refuse_for.count() > 0) {
    context_.log("ports refuse connections for " + std::to_string(config_.faults.refuse_for.count()) + " ms");
    opening_timer_ = loop_.after(config_.faults.refuse_for, [this] { open_ports(); });
  } else {
    open_ports();
  }

  // Signals are handled before the ready file appears, because whoever waits for it may send one
  // at once.
  loop_signals signals(loop_, [this] { loop_.stop(); }, [this] { end_waits(); });
  // Ready means bound, not listening: with a refusal time the file appears while printer ports
  // still refuse.
  write_ready_file();
  loop_.run();

  for (auto& port : ports_) port->close();
  // The services go while the loop is still there, as their destructors may have timers to cancel
  // in it.
  services_.clear();
  ipx_.reset();
  search_.reset();
  context_.log("stopped");
}

void simulator::open_ports() {
  // A zero id means nothing is pending; otherwise a later SIGUSR1 would open the ports a second
  // time.
  opening_timer_ = 0;
  for (auto& port : ports_) port->open();
  context_.log("listening on " + std::to_string(ports_.size()) + " printer port(s)");
  if (config_.faults.outage_every.count() > 0) schedule_outage();
}

void simulator::schedule_outage() {
  // This id is not kept, so SIGUSR1 does not shorten the gap before an outage, only the outage
  // itself.
  loop_.after(faults_.draw_outage_gap(), [this] {
    // No connection is taken any more before the first is reset.
    for (auto& port : ports_) port->stop_listening();
    for (auto& port : ports_) port->reset_connections();
    context_.log("units down for " + std::to_string(config_.faults.outage_for.count()) + " ms");
    outage_end_timer_ = loop_.after(config_.faults.outage_for, [this] { end_outage(); });
  });
}

void simulator::end_outage() {
  outage_end_timer_ = 0;
  // The ports were ours a moment ago; one taken meanwhile ends the run
  // (bind_error), as at the start.
  for (auto& port : ports_) {
    port->bind();
    port->open();
  }
  context_.log("units up again");
  schedule_outage();
}

void simulator::end_waits() {
  context_.log("SIGUSR1: the faults' waits end");
  // At most one of the two waits is pending, since outages are first scheduled when the ports
  // open.
  if (opening_timer_ != 0) {
    loop_.cancel(opening_timer_);
    open_ports();
  }
  if (outage_end_timer_ != 0) {
    loop_.cancel(outage_end_timer_);
    end_outage();
  }
  for (auto& port : ports_) port->resume_connections();
}

void simulator::write_ready_file() const {
  if (config_.ready_file.empty()) return;
  // Written aside and renamed, so that whoever waits never reads half.
  const std::string temporary = config_.ready_file + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const auto& port : ports_) out << port->address() << ' ' << port->port() << '\n';
    // Flushed before the test, so that a full disk shows here and not unseen in the destructor.
    // The block closes the file before it is renamed.
    out.flush();
    if (!out) throw std::system_error(EIO, std::generic_category(), "write " + temporary);
  }
  if (::rename(temporary.c_str(), config_.ready_file.c_str()) != 0) {
    throw std::system_error(errno, std::generic_category(), "rename " + temporary);
  }
}

}  // namespace unitsim
