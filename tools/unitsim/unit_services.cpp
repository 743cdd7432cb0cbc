/*
 * Decides what a unit replies to a description query and sets up its listeners for the description
 * and the web pages. A listener is given a function that maps the bytes received so far to a
 * reply: nullopt while it is undecided, an empty string to close without an answer.
 */
#include "tools/unitsim/unit_services.h"

#include <cstring>

#include "tools/unitsim/ipx_messages.h"
#include "tools/unitsim/web_pages.h"

namespace unitsim {

std::optional<std::string> description_reply(std::string_view received, bool ended, const unit_desc& unit) {
  constexpr std::size_t query_size = sizeof ipx_messages::description_query;
  // A short query may still grow until `ended` is set; after that it can't become a valid one.
  if (received.size() < query_size) return ended ? std::optional<std::string>(std::string()) : std::nullopt;
  if (std::memcmp(received.data(), ipx_messages::description_query, query_size) != 0) return std::string();
  std::string answer = ipx_messages::description_answer(unit.description, unit.description_layout);
  if (unit.faults.truncated_description) {
    // Cuts the text and its terminating zero: of 11 characters 5 stay.
    answer.resize(unit.description_layout.text_offset() + unit.description.size() / 2);
  }
  return answer;
}

std::vector<std::unique_ptr<answer_port>> unit_service_ports(port_context& context, const std::vector<unit_desc>& units) {
  std::vector<std::unique_ptr<answer_port>> ports;
  for (const unit_desc& unit : units) {
    // Holds its own copy of the name, while the description's function below refers to the unit
    // itself; that is why `units` must outlive the ports.
    const auto web = [name = unit.name](std::string_view received, bool ended) {
      return web_answer(received, ended, name);
    };
    const bool spx = unit.protocols.ipx && !unit.faults.no_spx;
    if (spx) {
      const auto hold = unit.faults.spx_accept_delay ? spx_accept_delay : std::chrono::milliseconds(0);
      ports.push_back(std::make_unique<answer_port>(
          context, unit.address, unit.tlm_socket,
          [&unit](std::string_view received, bool ended) { return description_reply(received, ended, unit); }, hold));
      ports.push_back(std::make_unique<answer_port>(context, unit.address, unit.http_socket, web, hold));
    }
    // The SPX listener then already serves the same pages on this address and port, so a second
    // one would collide with it. With no-spx there is none, and the IP listener is made.
    const bool served_by_spx = spx && unit.http_port == unit.http_socket;
    if (unit.protocols.ip && unit.http_port != 0 && !served_by_spx) {
      ports.push_back(std::make_unique<answer_port>(context, unit.address, unit.http_port, web));
    }
  }
  return ports;
}

}  // namespace unitsim
