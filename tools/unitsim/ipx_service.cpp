/*
 * Receives IPX datagrams on up to three UDP ports and answers them for the configured units and
 * server. The constructor creates just the endpoints that the configuration calls for, and a null
 * endpoint pointer marks a port not in use. start() gives each endpoint a callback that decodes
 * the IPX header and passes the packet to the port's handler. The handlers check the payload, ask
 * the address books who is addressed, and have the answer wrapped and sent by send().
 */
#include "tools/unitsim/ipx_service.h"

#include "tools/unitsim/ipx_answers.h"

#include <arpa/inet.h>

#include <string>

namespace unitsim {

namespace {

std::vector<unit_desc> ipx_units(const std::vector<unit_desc>& units) {
  std::vector<unit_desc> chosen;
  for (const unit_desc& unit : units) {
    if (unit.protocols.ipx) chosen.push_back(unit);
  }
  return chosen;
}

// Keeps the order of the units, since the address book's results are used as indexes into units_.
std::vector<std::uint32_t> addresses_of(const std::vector<unit_desc>& units) {
  std::vector<std::uint32_t> addresses;
  for (const unit_desc& unit : units) addresses.push_back(ipv4_of_text(unit.address));
  return addresses;
}

// 0 stands for no extra broadcast address. The result is in host byte order, like the sources
// given to send().
std::uint32_t everyone(const ipx_options& options) {
  return options.broadcast.empty() ? 0 : ipv4_of_text(options.broadcast);
}

}  // namespace

// The members are initialised in the order of their declaration, so options_ and units_ must stay
// declared before unit_book_, which is built from both.
ipx_service::ipx_service(port_context& context, const sim_config& config)
    : context_(context),
      options_(config.ipx),
      units_(ipx_units(config.units)),
      unit_book_(addresses_of(units_), everyone(options_)) {
  if (options_.server) {
    server_book_.emplace(std::vector<std::uint32_t>{ipv4_of_text(options_.server->address)}, everyone(options_));
    // Gets all configured units, not just the IPX ones kept in units_.
    bindery_.emplace(config.units, options_.network);
    ncp_ = std::make_unique<udp_endpoint>(context_, options_.ncp_port);
  }
  if (!units_.empty()) query_ = std::make_unique<udp_endpoint>(context_, options_.query_port);
  // SAP serves units and server alike, so this endpoint exists whenever either does; wanted()
  // relies on that.
  if (!units_.empty() || options_.server) sap_ = std::make_unique<udp_endpoint>(context_, options_.sap_port);
}

ipx_service::~ipx_service() = default;

void ipx_service::bind() {
  for (auto* endpoint : {query_.get(), sap_.get(), ncp_.get()}) {
    if (endpoint) endpoint->bind();
  }
}

void ipx_service::start() {
  const struct {
    udp_endpoint* endpoint;
    const char* what;
    void (ipx_service::*handle)(const ipx::packet&, const datagram_origin&);
  } ports[] = {{query_.get(), "unit query", &ipx_service::on_unit_query},
               {sap_.get(), "sap", &ipx_service::on_sap},
               {ncp_.get(), "ncp", &ipx_service::on_ncp}};
  for (const auto& port : ports) {
    if (!port.endpoint) continue;
    // Captures port by value, because the array is gone when a datagram arrives. The callback also
    // holds this, so the service must outlive its use.
    port.endpoint->start([this, port](const std::uint8_t* data, std::size_t size, const datagram_origin& origin) {
      const auto packet = ipx::decode(data, size);
      if (!packet) {
        context_.log(std::string(port.what) + " from " + text_of_peer(origin.sender) + ": not an IPX datagram (" +
                     std::to_string(size) + " bytes)");
        return;
      }
      (this->*port.handle)(*packet, origin);
    });
  }
  context_.log(std::to_string(units_.size()) + " IPX unit(s) on udp ports " + std::to_string(options_.query_port) +
               " (unit query) and " + std::to_string(options_.sap_port) + " (sap)" +
               (options_.server ? ", NetWare server " + options_.server->name + " on " +
                                      std::to_string(options_.ncp_port)
                                : std::string()));
}

std::vector<const unit_desc*> ipx_service::reached_units(const datagram_origin& origin) const {
  bool broadcast = false;
  std::vector<const unit_desc*> reached;
  for (const std::size_t index : unit_book_.addressees(origin.destination, broadcast, context_)) {
    // Points into units_, which stays unchanged after construction, so the pointers remain valid.
    reached.push_back(&units_[index]);
  }
  return reached;
}

bool ipx_service::reaches_server(const datagram_origin& origin) const {
  // server_book_ is set exactly when options_.server is, so testing it first makes the access to
  // silent valid.
  if (!server_book_ || options_.server->silent) return false;
  bool broadcast = false;
  return !server_book_->addressees(origin.destination, broadcast, context_).empty();
}

void ipx_service::on_unit_query(const ipx::packet& packet, const datagram_origin& origin) {
  const std::string from = "unit query from " + text_of_peer(origin.sender) + " to " + text_of_ipv4(origin.destination);
  if (!ipx_messages::is_unit_query(packet.data, packet.size)) {
    context_.log(from + ": not a unit query (" + std::to_string(packet.size) + " bytes)");
    return;
  }
  const auto reached = reached_units(origin);
  context_.log(from + ": " + std::to_string(reached.size()) + " unit(s) reached");
  for (const unit_desc* unit : reached) {
    // A broadcast brings separate answers, each sent from its own unit's address; a silent unit
    // contributes none although the log counts it as reached.
    for (const auto& answer : unit_query_answers(*unit)) send(*query_, ipv4_of_text(unit->address), packet, origin, answer);
  }
}

void ipx_service::on_sap(const ipx::packet& packet, const datagram_origin& origin) {
  const std::string from = "sap from " + text_of_peer(origin.sender) + " to " + text_of_ipv4(origin.destination);
  const auto type = ipx_messages::sap_query_type(packet.data, packet.size);
  if (!type) {
    context_.log(from + ": not a general query (" + std::to_string(packet.size) + " bytes)");
    return;
  }
  // The server is passed as null when it is silent or not addressed, which leaves its entry out.
  const auto entries = sap_entries(*type, reached_units(origin), reaches_server(origin) ? &*options_.server : nullptr, options_);
  const auto responses = ipx_messages::sap_responses(entries);
  context_.log(from + ": type " + std::to_string(*type) + ", " + std::to_string(entries.size()) + " entries in " +
               std::to_string(responses.size()) + " response(s)");
  for (const auto& response : responses) {
    // The node of an entry is its owner's address.
    const auto owner = ipx::ipv4_of_node(entries[response.first_entry].address.node);
    // The node yields an address in network byte order, whereas send() takes host order.
    send(*sap_, ntohl(*owner), packet, origin, response.data);
  }
}

void ipx_service::on_ncp(const ipx::packet& packet, const datagram_origin& origin) {
  const std::string from = "ncp from " + text_of_peer(origin.sender) + " to " + text_of_ipv4(origin.destination);
  const auto request = bindery::decode_request(packet.data, packet.size);
  if (!request) {
    context_.log(from + ": not a bindery request (" + std::to_string(packet.size) + " bytes)");
    return;
  }
  // Comes after the decoding, so a malformed request is logged even if the server is silent; a
  // valid one it does not take is dropped without a log line.
  if (!reaches_server(origin)) return;
  const bindery::answer answer = bindery_->answer(*request);
  context_.log(from + ": function " + std::to_string(request->function) + ", completion " +
               std::to_string(answer.completion));
  send(*ncp_, ipv4_of_text(options_.server->address), packet, origin, bindery::encode(answer));
}

void ipx_service::send(udp_endpoint& endpoint, std::uint32_t source, const ipx::packet& request,
                       const datagram_origin& origin, const std::vector<std::uint8_t>& data) {
  ipx::header header;
  // The node comes from the UDP sender's address, not from the request's header; network and
  // socket are the request's own.
  header.destination = {request.head.source.network, ipx::node_of_ipv4(origin.sender.sin_addr.s_addr),
                        request.head.source.socket};
  header.source = {options_.network, ipx::node_of_ipv4(htonl(source)), endpoint.port()};
  std::vector<std::uint8_t> datagram(ipx::HEADER_SIZE + data.size());
  // encode returns the length written, and the buffer is trimmed to it; a length of 0 leaves it
  // empty and nothing is sent.
  datagram.resize(ipx::encode(header, data.data(), data.size(), datagram.data(), datagram.size()));
  if (!datagram.empty()) endpoint.send(source, origin.sender, std::move(datagram));
}

}  // namespace unitsim
