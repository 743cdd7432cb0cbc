// A unit's answer to the description query over SPX, copied into a
// description field of the unit list's size and into a smaller one.
#include <cstring>

#include "discovery/ipx_messages.h"
#include "discovery/sap_servers.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto answer = fuzz::exact_copy(data, size);
  for (const std::size_t room : {sizeof sap_server::description, std::size_t{16}}) {
    std::vector<char> text(room, 'x');
    if (!read_description_answer(answer.data(), static_cast<int>(answer.size()), text.data(), room)) continue;
    fuzz::require(fuzz::terminated(text.data(), room), "the description is terminated");
    fuzz::require(std::strlen(text.data()) <= 255, "the description has at most 255 characters");
  }
  return 0;
}
