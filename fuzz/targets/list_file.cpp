// The printer list file reader, in the monitor's form and the configuration
// program's, on the input as the file qlxconf.ini. What the configuration
// program writes back from the records the monitor read must read back as
// the same printers (descriptions lose their separators and one trailing
// blank the first time), and write back as the same bytes.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/dotted_address.h"
#include "common/list_file.h"
#include "fuzz/support/fuzz_support.h"

namespace {

constexpr int CAPACITY = 8;  // small, so that inputs fill it

void check_trace(int /*level*/, const char* text) { fuzz::require(text != nullptr, "traced texts are texts"); }

// A new file each time: the file system writes a file that is cut to
// nothing and written again through to disk when it is closed.
void write_file(const std::string& folder, std::string_view bytes) {
  const std::string path = folder + "/" + LIST_FILE_NAME;
  std::remove(path.c_str());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads the file into a list of exactly CAPACITY records.
std::vector<printer_record> read(list_reader form, const std::string& folder, int start_count, int& count) {
  std::vector<printer_record> list(CAPACITY);
  if (start_count > 0) std::snprintf(list[0].name, sizeof list[0].name, "Lab-1");
  count = add_printers_from_file(form, folder.c_str(), list.data(), start_count, CAPACITY, check_trace);
  fuzz::require(count >= start_count && count <= CAPACITY, "the count stays within the list");
  for (int i = start_count; i < count; ++i) {
    const printer_record& r = list[static_cast<std::size_t>(i)];
    fuzz::require(fuzz::terminated(r.name, sizeof r.name), "names are terminated");
    fuzz::require(fuzz::terminated(r.description, sizeof r.description), "descriptions are terminated");
    fuzz::require(r.family == AF_INET && r.state == 0, "records are socket addresses of a list");
    fuzz::require(std::strchr(r.name, ' ') == nullptr, "names hold no blank");
    for (int j = 0; form == list_reader::configuration && j < i; ++j) {
      fuzz::require(std::strcmp(list[static_cast<std::size_t>(j)].name, r.name) != 0,
                    "the configuration form takes each name once");
    }
  }
  return list;
}

// The lines the configuration program writes for the monitor's records.
std::string lines_of(const std::vector<printer_record>& list, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    const printer_record& r = list[static_cast<std::size_t>(i)];
    lines += format_line({r.name, dotted_address(r.address), std::to_string(ntohs(r.port)), r.description, "S"},
                         line_ending::feed);
  }
  return lines;
}

bool same_records(const std::vector<printer_record>& a, const std::vector<printer_record>& b, int count) {
  for (int i = 0; i < count; ++i) {
    const printer_record& x = a[static_cast<std::size_t>(i)];
    const printer_record& y = b[static_cast<std::size_t>(i)];
    if (x.address != y.address || x.port != y.port || std::strcmp(x.name, y.name) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& folder = fuzz::machine_scratch();
  write_file(folder, std::string_view(reinterpret_cast<const char*>(data), size));
  int count = 0;
  read(list_reader::configuration, folder, 0, count);
  read(list_reader::configuration, folder, 1, count);
  const std::vector<printer_record> first = read(list_reader::monitor, folder, 0, count);

  const std::string lines = lines_of(first, count);
  // As write_list_file writes it, without its sync to disk for each input.
  write_file(folder, std::string(LIST_VERSION) + "\n" + lines);
  int count_again = 0;
  const std::vector<printer_record> again = read(list_reader::monitor, folder, 0, count_again);
  fuzz::require(count_again == count, "the written list has the same printers");
  fuzz::require(same_records(first, again, count), "the written list reads back the same printers");
  fuzz::require(lines_of(again, count_again) == lines, "writing it again gives the same lines");
  return 0;
}
