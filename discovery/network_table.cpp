/*
 * Builds a table of the IP networks a search can reach by directed broadcast. Entry 0 comes from
 * the host name's address, with the mask of the registry adapter that has this address, or else
 * the mask of its address class. A RIP request then goes out from that address to entry 0's
 * broadcast address, so entry 0 must be filled first. Replies append networks behind it or correct
 * masks already there. When the replies stop, an interface mask that is still a guess is widened
 * with the networks just learned.
 */
#include "discovery/network_table.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/settings_store.h"
#include "discovery/discovery_settings.h"
#include "platform/clock.h"
#include "platform/unique_descriptor.h"
#include "platform/version.h"
#include "platform/winsock.h"

net_entry net_table[NET_TABLE_CAPACITY];
int net_table_count = 0;

namespace {

// One adapter's settings from the registry, in network byte order like net_entry, so that they
// compare directly with the resolved host address.
struct candidate {
  std::uint32_t address;
  std::uint32_t network;
  std::uint32_t mask;
};

// Keeps a candidate from the two dotted texts when its network is not 0.
void add_candidate(const char* address_text, const char* mask_text, candidate* list, int& count) {
  const std::uint32_t address = ::inet_addr(address_text);
  const std::uint32_t mask = ::inet_addr(mask_text);
  if ((address & mask) == 0) return;
  // There is no bounds check here: both callers stop at REGISTRY_CANDIDATES, the size the list
  // must have.
  list[count++] = candidate{address, address & mask, mask};
}

int windows95_candidates(candidate* list) {
  int count = 0;
  for (int key = 0; key < 16 && count < REGISTRY_CANDIDATES; ++key) {
    char number[8];
    // The key names have four digits, so key 7 is read as "0007".
    std::snprintf(number, sizeof number, "%4.4d", key);
    const char* path[] = {"System", "CurrentControlSet", "Services", "Class", "NetTrans", number, nullptr};
    char address[60], mask[60];
    if (kiv_get_registry_string(path, "IPAddress", address, sizeof address) != 0) continue;
    if (kiv_get_registry_string(path, "IPMask", mask, sizeof mask) != 0) continue;
    add_candidate(address, mask, list, count);
  }
  return count;
}

// Works in two passes: the network cards give service names, then each service's Tcpip key gives
// the address and mask.
int windows_nt_candidates(candidate* list) {
  char services[REGISTRY_CANDIDATES][40];
  int names = 0;
  for (int card = 0; card < 16 && names < REGISTRY_CANDIDATES; ++card) {
    char number[8];
    std::snprintf(number, sizeof number, "%d", card);
    const char* path[] = {"SOFTWARE", "Microsoft", "Windows NT", "CurrentVersion", "NetworkCards", number, nullptr};
    // The index advances only after a successful read, so a missing card leaves no gap and its
    // slot is used again.
    if (kiv_get_registry_string(path, "ServiceName", services[names], sizeof services[names]) == 0) ++names;
  }
  int count = 0;
  for (int i = 0; i < names; ++i) {
    const char* path[] = {"System", "CurrentControlSet", "Services", services[i], "Parameters", "Tcpip", nullptr};
    char address[60], mask[60];
    if (kiv_get_registry_string(path, "IPAddress", address, sizeof address) != 0) continue;
    if (kiv_get_registry_string(path, "SubnetMask", mask, sizeof mask) != 0) continue;
    add_candidate(address, mask, list, count);
  }
  return count;
}

std::uint32_t read_be32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

bool is_discover() { return disc_settings().program == disc_program::discover; }

}  // namespace

std::uint32_t natural_mask(std::uint32_t address) {
  const std::uint32_t first = ntohl(address) >> 24;
  if ((first & 0x80) == 0) return htonl(0xFF000000);
  if ((first & 0xC0) == 0x80) return htonl(0xFFFF0000);
  return htonl(0xFFFFFF00);
}

int disc_local_interface(net_entry* table) {
  net_entry& entry = table[0];
  entry = net_entry{};
  char host[120];
  std::uint32_t address = 0;
  // When the host name has no address, entry 0 stays all zero but still counts as one entry.
  if (plat::ws_gethostname(host, sizeof host) != 0 || !plat::ws_resolve_name(host, &address)) return 1;
  entry.address = address;
  entry.mask = natural_mask(address);
  entry.network = address & entry.mask;
  entry.guessed = 1;
  entry.natural_mask = entry.mask;

  candidate candidates[REGISTRY_CANDIDATES];
  int count = 0;
  const DWORD platform = plat::platform_id();
  if (platform == plat::VER_PLATFORM_WIN32_NT) {
    count = windows_nt_candidates(candidates);
  } else if (platform == plat::VER_PLATFORM_WIN32_WINDOWS) {
    count = windows95_candidates(candidates);
  }
  // Only the adapter holding the resolved address may replace the class mask. With several matches
  // the last one wins; natural_mask keeps the class mask in either case.
  for (int i = 0; i < count; ++i) {
    if (candidates[i].address != entry.address) continue;
    entry.mask = candidates[i].mask;
    entry.network = candidates[i].network;
    entry.guessed = 0;
  }
  return 1;
}

int process_routing_reply(net_entry* table, int index, int count, int capacity, int hop_limit, const BYTE* data,
                          int length) {
  // 24 bytes are the 4-byte header and one 20-byte route; command 2 marks a response.
  if (length < 24 || data[0] != 2) return count;
  const int version = data[1];
  // Only whole route entries inside the datagram are read.
  const int entries = (length - 4) / 20;
  net_entry& interface_entry = table[index];
  for (int i = 0; i < entries && count < capacity; ++i) {
    const BYTE* route = data + 4 + 20 * i;
    const std::uint32_t family = static_cast<std::uint32_t>(route[0]) << 8 | route[1];
    const std::uint32_t tag = static_cast<std::uint32_t>(route[2]) << 8 | route[3];
    // Network and mask go back to network byte order to match the table, while next hop and metric
    // stay in host order for the tests below.
    const std::uint32_t network = htonl(read_be32(route + 4));
    const std::uint32_t mask = htonl(read_be32(route + 8));
    const std::uint32_t next_hop = read_be32(route + 12);
    const std::uint32_t metric = read_be32(route + 16);
    // Version 1 has no tag, mask or next hop, so these must be 0. The metric is compared unsigned,
    // so a hop limit of -1 becomes the largest value and admits every metric.
    if (version == 1 &&
        (family != 2 || tag != 0 || mask != 0 || next_hop != 0 || metric > static_cast<std::uint32_t>(hop_limit))) {
      continue;
    }
    if (network == 0) continue;
    int existing = -1;
    for (int j = 0; j < count && existing < 0; ++j) {
      if (table[j].network == network) existing = j;
    }
    if (existing >= 0) {
      // A mask from version 2 or later replaces the one held. If the known network is the
      // interface's own, clearing the guess also keeps merge_masks from changing it.
      if (version >= 2 && mask != 0) {
        table[existing].mask = mask;
        table[existing].guessed = 0;
      }
      continue;
    }
    net_entry& added = table[count++];
    // A new network starts with the interface's address and mask, the best assumption until
    // something below replaces the mask.
    added = net_entry{interface_entry.address, network, interface_entry.mask, 0, 0};
    if (is_discover()) {
      added.natural_mask = natural_mask(network);
      if (added.natural_mask != interface_entry.natural_mask) added.mask = added.natural_mask;
    }
    if (version >= 2) {
      if (mask != 0) added.mask = mask;
      interface_entry.guessed = 0;
    }
  }
  return count;
}

void merge_masks(net_entry* table, int index, int first_added, int count) {
  net_entry& interface_entry = table[index];
  if (!interface_entry.guessed) return;
  const auto takes_part = [&](const net_entry& e) {
    return !is_discover() || e.natural_mask == interface_entry.natural_mask;
  };
  std::uint32_t merged = interface_entry.mask;
  for (int i = first_added; i < count; ++i) {
    if (takes_part(table[i])) merged |= table[i].network;
  }
  interface_entry.mask = merged;
  // A second pass is needed because the mask is complete only after every network has been
  // combined.
  for (int i = first_added; i < count; ++i) {
    if (takes_part(table[i])) table[i].mask = merged;
  }
}

int disc_query_routers(net_entry* table, int index, int count, int capacity, int hop_limit) {
  const plat::unique_socket s(plat::ws_socket(AF_INET, SOCK_DGRAM, 0));
  if (!s) return count;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = table[index].address;
  // Port 0 lets the system choose a free port, to which the routers then answer.
  if (plat::ws_bind(s.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return count;
  BYTE request[24] = {1, 1};
  request[23] = 16;  // the single route entry: family 0, address 0, metric 16 (the whole table)
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(RIP_PORT);
  to.sin_addr.s_addr = directed_broadcast(table[index]);
  if (plat::ws_sendto(s.get(), reinterpret_cast<const char*>(request), sizeof request, 0,
                      reinterpret_cast<sockaddr*>(&to), sizeof to) == plat::SOCKET_ERROR) {
    return count;
  }
  // Entries from here on are the ones this query adds, which merge_masks needs to know.
  const int first_added = count;
  // Silence ends the loop through the one-second select. This deadline ends it when datagrams keep
  // coming, since each of them would otherwise start a new wait.
  const std::time_t deadline = plat::clock_calendar_time() + 1;
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s.get(), &readable);
    timeval wait{1, 0};
    const int ready = plat::ws_select(s.get() + 1, &readable, nullptr, nullptr, &wait);
    // A failed wait returns the networks taken so far without merging masks.
    if (ready == plat::SOCKET_ERROR) return count;
    if (ready == 0) break;
    BYTE reply[RIP_BUFFER];
    const int length = plat::ws_recvfrom(s.get(), reinterpret_cast<char*>(reply), sizeof reply, 0, nullptr, nullptr);
    if (length > 0) count = process_routing_reply(table, index, count, capacity, hop_limit, reply, length);
    if (plat::clock_calendar_time() >= deadline) break;
  }
  merge_masks(table, index, first_added, count);
  return count;
}

int disc_find_networks(net_entry* table, int capacity, int hop_limit) {
  int count = disc_local_interface(table);
  count = disc_query_routers(table, 0, count, capacity, hop_limit);
  // The shared count changes only when the shared table was built, so a caller's own table leaves
  // it alone.
  if (table == net_table) net_table_count = count;
  return count;
}
