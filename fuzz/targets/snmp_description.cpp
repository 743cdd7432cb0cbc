// A datagram answering the search's description query, taken as a unit's
// description.
#include <cstring>

#include "discovery/unit_descriptions.h"
#include "fuzz/support/fuzz_support.h"

// Reads the datagram first on its own and then into a unit record, and checks that the text found
// lies inside the datagram and that a refused answer changes nothing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto datagram = fuzz::exact_copy(data, size);
  const int length = static_cast<int>(datagram.size());
  description_answer text{};
  if (read_description_answer(datagram.data(), length, &text)) {
    fuzz::require(text.text == datagram.data() + 40, "the text starts after its length");
    // A negative text_length passes here, so whoever uses the text has to look at the length's
    // sign first.
    fuzz::require(text.text_length < 0 || text.text + text.text_length <= datagram.data() + datagram.size(),
                  "the text lies within the datagram");
  }
  unit_record unit{};
  // The marker shows whether a refused datagram still wrote to the description.
  std::snprintf(unit.description, sizeof unit.description, "before");
  const bool taken = take_description_answer(unit, datagram.data(), length);
  fuzz::require(fuzz::terminated(unit.description, sizeof unit.description), "the description is terminated");
  fuzz::require(taken || std::strcmp(unit.description, "before") == 0, "no answer leaves the description");
  return 0;
}
