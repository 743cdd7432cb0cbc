// A SAP response to the IPX search's query, read into its server entries and
// taken into the IPX unit list: into an empty list, and into one that has
// room for two units more.
#include <cstring>

#include "discovery/sap_servers.h"
#include "fuzz/support/fuzz_support.h"

namespace {

void check_entries(const std::vector<sap_entry>& entries, int count) {
  fuzz::require(count >= 0 && count <= static_cast<int>(entries.size()), "the count stays within the entries");
  for (int i = 0; i < count; ++i) {
    const sap_entry& entry = entries[static_cast<std::size_t>(i)];
    fuzz::require(fuzz::terminated(entry.name, sizeof entry.name), "entry names are terminated");
  }
}

// Takes the response into a list of `count` units; checks what it added.
void take(const std::vector<std::uint8_t>& response, int count) {
  const int before = count;
  count = take_sap_response(count, response.data(), static_cast<int>(response.size()));
  fuzz::require(count >= before && count <= SAP_SERVERS_CAPACITY, "the count stays within the list");
  for (int i = before; i < count; ++i) {
    const sap_server& server = sap_servers[i];
    fuzz::require(fuzz::terminated(server.name, sizeof server.name), "unit names are terminated");
    fuzz::require(std::strstr(server.name, "-HTML") == nullptr, "unit names are cut at -HTML");
    for (int j = before; j < i; ++j) {
      fuzz::require(std::strcmp(sap_servers[j].name, server.name) != 0, "a response names each unit once");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto response = fuzz::exact_copy(data, size);
  for (const int capacity : {1, SAP_MOST_ENTRIES}) {
    std::vector<sap_entry> entries(static_cast<std::size_t>(capacity));
    check_entries(entries, read_sap_response(response.data(), static_cast<int>(response.size()), entries.data(),
                                             capacity));
  }
  take(response, 0);
  for (int i = 0; i < SAP_SERVERS_CAPACITY - 2; ++i) append_sap_server(i, "");
  take(response, SAP_SERVERS_CAPACITY - 2);
  return 0;
}
