/*
 * Runs the IP search, settles the output folder from a setting and writes the named units there as
 * text lines. The search fills disc_ip_units and gives the count that bounds how much of it is
 * written, so it has to come first.
 */
#include "access_app/unit_data_file.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "access_app/discover_strings.h"
#include "access_app/unit_search.h"
#include "common/dotted_address.h"
#include "common/settings_store.h"
#include "discovery/unit_descriptions.h"
#include "platform/drives.h"
#include "platform/text_file.h"

namespace {

constexpr int FOLDER_BUFFER = 200;

}  // namespace

int write_unit_lines(const char* path, int count) {
  plat::text_file file;
  if (!file.open(path, plat::text_file::mode::replace)) return -1;
  // The cap keeps a larger count from reading past the table; 0 or less writes no lines.
  for (int i = 0; i < std::min(count, DISCOVER_UNIT_CAPACITY); ++i) {
    const unit_record& unit = disc_ip_units[i];
    if (unit.name[0] == '\0') continue;
    file.write(std::string(unit.name) + " ," + dotted_address(unit.address) + " ," + unit.description + " \n");
  }
  return file.commit() ? 0 : -1;
}

int write_unit_data_file() {
  int count = 0;
  search_ip_units(&count);
  if (count == 0) {
    discover_message(IDS_NO_PRINTERS);
    return -1;
  }
  char folder[FOLDER_BUFFER];
  if (kiv_get_registry_string(KAV_KEY, "Data File Directory", folder, sizeof folder) != 0) {
    std::snprintf(folder, sizeof folder, "%s", plat::current_directory().c_str());
    // The length includes the terminating zero: a folder of 10 characters is stored with 11.
    kiv_set_registry_string(KAV_KEY, "Data File Directory", folder, static_cast<int>(std::string(folder).size() + 1));
  }
  const std::string path = std::string(folder) + "\\ipunit.dat";
  if (write_unit_lines(path.c_str(), count) != 0) {
    discover_message(IDS_CREATE_DATA_FILE);
    return -1;
  }
  return 0;
}
