// The install log reader (uninst reads the log an installation left): what
// it takes, the writer writes back as a log it reads as the same entries.
#include "fuzz/support/fuzz_support.h"
#include "installer/install_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::exact_copy(data, size);
  const auto entries =
      install_log::parse(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
  if (!entries) return 0;
  for (const install_log::entry& e : *entries) {
    fuzz::require(!e.path.empty(), "every entry names something");
    fuzz::require(e.path.find('\n') == std::string::npos && e.name.find('\n') == std::string::npos,
                  "no entry holds a line end");
    fuzz::require(e.what == install_log::kind::value || e.name.empty(), "only values have names");
  }
  const std::string text = install_log::text_of(*entries);
  const auto again = install_log::parse(text);
  fuzz::require(again.has_value(), "the written log reads back");
  fuzz::require(again->size() == entries->size(), "the written log has the same entries");
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const install_log::entry& a = (*entries)[i];
    const install_log::entry& b = (*again)[i];
    fuzz::require(a.what == b.what && a.path == b.path && a.name == b.name, "each entry reads back the same");
  }
  fuzz::require(install_log::text_of(*again) == text, "writing it again gives the same bytes");
  return 0;
}
