/*
 * Answers SNMP and RIP datagrams for the simulated units and router, and merely logs wake-ups. The
 * constructor decides which endpoints exist, bind takes their ports and start attaches the
 * handlers, in that order. An SNMP request is decoded once, matched to units by its destination
 * and put to each unit's agent. The answers go out at once, or wait in a queue ordered by due time
 * that a single loop timer drains.
 */
#include "tools/unitsim/search_service.h"

#include <arpa/inet.h>

#include <string>

#include "tools/unitsim/rip_responder.h"
#include "tools/unitsim/snmp_message.h"

namespace unitsim {

namespace {

// The order of the configuration is kept, because an index into these addresses is also used as an
// index into the agents.
std::vector<std::uint32_t> ip_unit_addresses(const sim_config& config) {
  std::vector<std::uint32_t> addresses;
  for (const unit_desc& unit : config.units) {
    if (unit.protocols.ip) addresses.push_back(ipv4_of_text(unit.address));
  }
  return addresses;
}

}  // namespace

search_service::search_service(port_context& context, const sim_config& config)
    : context_(context), options_(config.search), units_(ip_unit_addresses(config)) {
  if (options_.enabled && units_.size() > 0) {
    for (const unit_desc& unit : config.units) {
      // This must pick the same units in the same order as ip_unit_addresses, or a unit would
      // answer from another's address.
      if (unit.protocols.ip) agents_.emplace_back(unit, options_.community);
    }
    snmp_ = std::make_unique<udp_endpoint>(context_, options_.snmp_port);
    wake_ = std::make_unique<udp_endpoint>(context_, options_.wake_port);
  }
  // The router does not depend on the units: RIP is served even when no unit speaks IP or the
  // search is disabled.
  if (options_.router) rip_ = std::make_unique<udp_endpoint>(context_, options_.rip_port);
}

search_service::~search_service() {
  // The timer's callback captures this, so it must not outlive the service.
  if (spread_timer_ != 0) context_.loop.cancel(spread_timer_);
}

void search_service::bind() {
  // Endpoints that the configuration did not ask for are null and skipped.
  for (auto* endpoint : {snmp_.get(), wake_.get(), rip_.get()}) {
    if (endpoint) endpoint->bind();
  }
}

void search_service::start() {
  if (snmp_) {
    snmp_->start([this](const std::uint8_t* data, std::size_t size, const datagram_origin& origin) {
      on_snmp(data, size, origin);
    });
    wake_->start([this](const std::uint8_t*, std::size_t size, const datagram_origin& origin) {
      on_wake_up(size, origin);
    });
    context_.log(std::to_string(agents_.size()) + " unit(s) answer SNMP on udp port " +
                 std::to_string(options_.snmp_port) + ", wake-ups on " + std::to_string(options_.wake_port));
  }
  if (rip_) {
    rip_->start([this](const std::uint8_t* data, std::size_t size, const datagram_origin& origin) {
      on_rip(data, size, origin);
    });
    context_.log("router answers RIP on udp port " + std::to_string(options_.rip_port));
  }
}

void search_service::on_snmp(const std::uint8_t* data, std::size_t size, const datagram_origin& origin) {
  const std::string from = "snmp from " + text_of_peer(origin.sender) + " to " + text_of_ipv4(origin.destination);
  const auto request = snmp::decode(data, size);
  if (!request) {
    context_.log(from + ": not an SNMP message (" + std::to_string(size) + " bytes)");
    return;
  }
  bool broadcast = false;
  const auto units = units_.addressees(origin.destination, broadcast, context_);
  if (units.empty()) {
    context_.log(from + ": no unit there");
    return;
  }

  struct answer {
    std::uint32_t source;
    ber::bytes data;
  };
  std::vector<answer> answers;
  for (const std::size_t unit : units) {
    // One request can give a unit no answer, one or several, so answers are counted apart from
    // units.
    for (auto& datagram : agents_[unit].answer(*request)) answers.push_back({units_.address(unit), std::move(datagram)});
  }
  context_.log(from + ": " + std::to_string(units.size()) + " unit(s), " + std::to_string(answers.size()) +
               " answer(s)");

  const auto spread = options_.answer_spread;
  // Only broadcasts are spread. A unicast answer goes straight out and does not wait behind queued
  // ones.
  if (!broadcast || spread.count() == 0 || answers.size() < 2) {
    for (auto& a : answers) snmp_->send(a.source, origin.sender, std::move(a.data));
    return;
  }
  // Evenly over the spread, the first at once.
  const auto start = event_loop::clock::now();
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // With a spread of 1000 ms, two answers are due at 0 and 500 ms, and four at 0, 250, 500 and
    // 750 ms; none falls on the full spread.
    const auto when = start + spread * static_cast<long>(i) / static_cast<long>(answers.size());
    spread_.emplace(when, spread_answer{answers[i].source, origin.sender, std::move(answers[i].data)});
  }
  send_spread_answers();
}

void search_service::send_spread_answers() {
  // A new broadcast can come while older answers wait. The old timer is dropped and one is set
  // again for the earliest entry of the merged queue, so at most one is pending.
  if (spread_timer_ != 0) context_.loop.cancel(spread_timer_);
  spread_timer_ = 0;
  const auto now = event_loop::clock::now();
  while (!spread_.empty() && spread_.begin()->first <= now) {
    auto& a = spread_.begin()->second;
    snmp_->send(a.source, a.to, std::move(a.data));
    spread_.erase(spread_.begin());
  }
  if (!spread_.empty()) {
    spread_timer_ = context_.loop.at(spread_.begin()->first, [this] {
      // The timer has fired, so its id is cleared first and the call below does not cancel it.
      spread_timer_ = 0;
      send_spread_answers();
    });
  }
}

void search_service::on_wake_up(std::size_t size, const datagram_origin& origin) {
  context_.log("wake-up from " + text_of_peer(origin.sender) + " to " + text_of_ipv4(origin.destination) + " (" +
               std::to_string(size) + " bytes)");
}

void search_service::on_rip(const std::uint8_t* data, std::size_t size, const datagram_origin& origin) {
  const std::string from = "rip from " + text_of_peer(origin.sender) + " to " + text_of_ipv4(origin.destination);
  if (!rip::is_request(data, size)) {
    context_.log(from + ": not a request");
    return;
  }
  // Without a configured address the answer leaves from the local address that the request's
  // origin gives.
  const std::uint32_t source = options_.router->address.empty() ? origin.local : ipv4_of_text(options_.router->address);
  const auto datagrams = rip::responses(*options_.router);
  context_.log(from + ": " + std::to_string(options_.router->routes.size()) + " route(s) from " + text_of_ipv4(source));
  for (auto datagram : datagrams) rip_->send(source, origin.sender, std::move(datagram));
}

}  // namespace unitsim
