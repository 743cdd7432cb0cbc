// The SPX connect of a connection's unit side to the unit it names.
//
// Reads sap_servers; called only on the connection's own thread.
#pragma once

#include <string>

#include "access_app/gateway_connection.h"

// The file that holds the 14-byte SPX address of the unit connected last:
// "address" in the machine's Windows folder (C:\Windows\address); empty
// when that folder cannot be made.
std::string unit_address_file();

// Connects the unit side to the first unit of sap_servers whose whole name
// is `unit_name` in any letter case; when there is none, to the first whose
// name and `unit_name` agree, in any letter case, over the shorter of the
// two (an empty name takes the first unit). The connect is blocking, then
// the socket is made non-blocking. The matched unit's name as the list
// holds it replaces `unit_name`, so that what is written for the unit later
// (its links) never carries the request's bytes. The unit's address is
// written to the address file first; a file that cannot be written is
// traced and the connect goes on. 0, or 1 when no unit matches or the
// connect fails.
int connect_to_unit(ConnectionSide& side);
