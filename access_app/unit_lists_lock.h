// Keeps gateway threads that look a unit up in the unit lists (sap_servers,
// disc_ip_units) from a list that a refresh search is rebuilding: the
// search holds it for writing while it rebuilds the lists and rewrites the
// list page; a reader holds it shared while it looks a unit up and copies
// what it needs.
#pragma once

#include <shared_mutex>

extern std::shared_mutex unit_lists_lock;
