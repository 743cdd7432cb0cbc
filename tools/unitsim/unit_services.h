// The TCP services of the units beside their printer ports: for IPX units
// the description (on the TLM socket) and the web pages (on the HTTP
// socket) over SPX, for IP units the web pages on their web port.
//
// Faults: no-spx leaves the SPX sockets closed, so connections are refused
// at once; spx-accept-delay holds every SPX connection 2.5 s before the
// unit reads it (the emulated SPX connects as TCP does, at once, so the
// workstation's wait of 2 s is for the answer); truncated-description
// sends the description answer only up to half of the text.
//
// Used from the event loop's thread only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/unitsim/answer_port.h"
#include "tools/unitsim/port_context.h"
#include "tools/unitsim/unit_desc.h"

namespace unitsim {

inline constexpr std::chrono::milliseconds spx_accept_delay{2500};

// The answer to a description query (00 64 00 02) once its 4 bytes are
// there: the unit's description in the unit's layout, or its first half
// for truncated-description. Anything else closes the connection unanswered.
std::optional<std::string> description_reply(std::string_view received, bool ended, const unit_desc& unit);

// The listeners for `units` (not yet open), in the order of the units;
// `units` must outlive them.
std::vector<std::unique_ptr<answer_port>> unit_service_ports(port_context& context, const std::vector<unit_desc>& units);

}  // namespace unitsim
