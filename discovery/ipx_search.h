// The IPX search of the unit access program: units reachable only over
// IPX/SPX, found in the NetWare bindery where a NetWare server answers,
// else by a broadcast unit query and a SAP query, then described over SPX
// and sorted by name into sap_servers.
//
// One search at a time, on the caller's thread (the descriptions run on
// threads of their own and have ended when it returns).
#pragma once

// Searches and returns the number of units in sap_servers (also published
// as sap_server_count); -1 when the sockets cannot be started or the IPX
// broadcast socket cannot be made.
int discover_units_using_ipx();

// True when the machine can make an IPX datagram socket.
bool isIpxPresent();
