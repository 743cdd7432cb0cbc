// What the fuzz targets share. Each target defines LLVMFuzzerTestOneInput;
// libFuzzer calls it in the fuzz tree, replay_main.cpp in the others.
//
// A target checks what it can beyond "no crash" and ends the process with
// abort() (a crash to libFuzzer, a failure to ctest) when a property fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

// The bytes in a buffer of exactly their length, so that AddressSanitizer
// sees a read past their end.
std::vector<std::uint8_t> exact_copy(const std::uint8_t* data, std::size_t size);

// Aborts, naming the property, unless `holds`.
void require(bool holds, const char* property);

// Whether `size` bytes at `text` hold a terminating zero.
bool terminated(const char* text, std::size_t size);

// A throw-away stand-in machine for the whole process (QUILLON_ROOT names
// it; removed at exit): its scratch folder.
const std::string& machine_scratch();

// The input cut into pieces, each a length byte and up to that many bytes
// (fewer at the end of the input).
class pieces {
 public:
  pieces(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ == size_; }
  std::string_view next();

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace fuzz
