/*
 * Support code for the fuzz targets: checks that abort on failure, and a cursor that cuts the
 * input into pieces.
 */
#include "fuzz/support/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/testing/temp_machine.h"

namespace fuzz {

std::vector<std::uint8_t> exact_copy(const std::uint8_t* data, std::size_t size) {
  return std::vector<std::uint8_t>(data, data + size);
}

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz target: property violated: %s\n", property);
  std::abort();
}

bool terminated(const char* text, std::size_t size) { return std::memchr(text, 0, size) != nullptr; }

const std::string& machine_scratch() {
  // Made on the first call and kept until exit.
  static const plat::testing::temp_machine machine;
  static const std::string scratch = machine.scratch();
  return scratch;
}

std::string_view pieces::next() {
  if (done()) return {};
  const std::size_t wanted = data_[at_++];
  // The length byte is already consumed, so the subtraction cannot wrap. With 5, 'a', 'b' as
  // input, two bytes remain and the piece is "ab".
  const std::size_t length = wanted < size_ - at_ ? wanted : size_ - at_;
  const std::string_view piece(reinterpret_cast<const char*>(data_ + at_), length);
  at_ += length;
  return piece;
}

}  // namespace fuzz
