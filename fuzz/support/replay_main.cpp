// The replay form of a fuzz target: feeds every file of the folders named on
// the command line to LLVMFuzzerTestOneInput once, each in a buffer of
// exactly its size. The first folder (the target's corpus) must hold files;
// the others (its regression cases) may be missing. A violated property
// aborts; a clean run exits 0.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/support/fuzz_support.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS [REGRESSIONS...]\n", argv[0]);
    return 2;
  }
  int replayed = 0;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    if (!fs::is_directory(argv[i], error)) {
      if (i == 1) {
        std::fprintf(stderr, "%s: no corpus folder %s\n", argv[0], argv[i]);
        return 1;
      }
      continue;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(argv[i])) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    if (i == 1 && files.empty()) {
      std::fprintf(stderr, "%s: the corpus %s is empty\n", argv[0], argv[i]);
      return 1;
    }
    for (const fs::path& file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      // A buffer of exactly the file's size, as libFuzzer gives.
      const auto input = fuzz::exact_copy(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      std::printf("%s\n", file.c_str());
      std::fflush(stdout);
      LLVMFuzzerTestOneInput(input.data(), input.size());
      ++replayed;
    }
  }
  std::printf("%d inputs replayed\n", replayed);
  return 0;
}
