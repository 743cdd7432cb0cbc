// The network table of a search: the workstation's own network, plus the
// networks that routers on it report within the hop limit. Each entry gives
// one directed broadcast address for the unit probe. Rebuilt by every search;
// one shared table, one search at a time.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

inline constexpr int NET_TABLE_CAPACITY = 500;
inline constexpr int REGISTRY_CANDIDATES = 20;
inline constexpr int RIP_PORT = 520;
inline constexpr int RIP_BUFFER = 504;

// Addresses and masks in network byte order.
struct net_entry {
  std::uint32_t address;       // the workstation address the network is reached through
  std::uint32_t network;
  std::uint32_t mask;
  std::int32_t guessed;        // 1 when the interface mask came from the address class only
  std::uint32_t natural_mask;  // the class mask of `network` (used by the discover program)
};

extern net_entry net_table[NET_TABLE_CAPACITY];
extern int net_table_count;  // entries of net_table that the last search built

std::uint32_t natural_mask(std::uint32_t address);
inline std::uint32_t directed_broadcast(const net_entry& entry) { return entry.network | ~entry.mask; }

// Builds the table: the workstation's interface, then the routers' networks.
// Returns the number of entries.
int disc_find_networks(net_entry* table, int capacity, int hop_limit);

// Fills entry 0 from the host name's address and the registry's adapter
// keys; returns 1.
int disc_local_interface(net_entry* table);

// Asks the routers of the interface entry's network for their tables and
// adds the networks they report; returns the new count.
int disc_query_routers(net_entry* table, int index, int count, int capacity, int hop_limit);

// Takes one routing reply into the table; returns the new count.
int process_routing_reply(net_entry* table, int index, int count, int capacity, int hop_limit, const BYTE* data,
                          int length);

// When the interface mask was guessed, widens it with the networks added
// from `first_added` on (see the .cpp).
void merge_masks(net_entry* table, int index, int first_added, int count);
