// The unit access program's searches: over IPX into sap_servers and over IP
// into disc_ip_units, each as its setting allows.
//
// One search at a time (the refresh service sees to it); the caller holds
// unit_lists_lock for writing while the lists are rebuilt.
#pragma once

// IPX first, then IP. Each count is 0 when its search is off; the IPX count
// is -1 when IPX discovery failed, the IP count 0.
void search_units(int* ipx_count, int* ip_count);

// The IP search alone.
void search_ip_units(int* ip_count);
