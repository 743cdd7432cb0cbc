// The end of a job's connection: the job counts as sent only when the unit
// has acknowledged every byte of it, so the end of a document shuts the
// sending side down and waits for the unit before the socket is closed.
//
// Runs on the spooler thread that ends the document, with no lock held.
#pragma once

#include <chrono>

#include "platform/winsock.h"

// The wait between looks at a connection that is not ready: after a send
// that would block, and while the end of a job is waited for.
inline constexpr std::chrono::milliseconds FLOW_CONTROL_WAIT{10};

// How long the unit may leave the job's bytes unacknowledged, taking none of
// them, before the job is given up: longer than a busy printer pauses
// between pages, far shorter than the network stack's own give-up.
inline constexpr std::chrono::seconds FINISH_STALL_LIMIT{120};

enum class finish_result {
  delivered,  // the unit has every byte
  failed,     // reset, another failure, or bytes left unacknowledged
};

// Shuts down the sending side of connected socket `s` and waits, in steps of
// at most FLOW_CONTROL_WAIT that end early when the unit sends or closes,
// until the unit closes its side with every byte
// acknowledged (delivered) or the connection fails. While the unit keeps
// acknowledging bytes the wait goes on; once it has acknowledged nothing for
// FINISH_STALL_LIMIT, the job is delivered if no byte is left unacknowledged
// and failed otherwise. Bytes the unit sends meanwhile are read and dropped.
// The socket stays open.
finish_result finish_connection(plat::SOCKET s);
