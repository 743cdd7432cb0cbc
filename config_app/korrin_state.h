// What the configuration program keeps for the length of one run, in one
// place with one reset: the known printers, the working list of the last
// refresh, the search throttle's last time, the naming mode handed to
// discovery, and the first-run flag.
//
// Single thread: everything runs on the program's one thread.
#pragma once

#include <ctime>

#include "common/printer_record.h"
#include "discovery/discovery_settings.h"

struct korrin_state {
  // The known printers: each unit name at most once.
  printer_record printer_list[PRINTER_LIST_CAPACITY]{};
  int printer_count = 0;
  // The working list of one update_printer_list() call.
  printer_record found_printers[PRINTER_LIST_CAPACITY]{};
  int found_count = 0;
  // Calendar seconds of the last request for a search; 0 before the first.
  std::time_t last_search_time = 0;
  int discovery_naming_mode = NAMING_ADDRESS;
  // 1 while the program runs its first setup: the printers must be accepted
  // with OK then, Cancel is refused. The Printers dialog's OK sets it to 0.
  int first_run = 0;
};

extern korrin_state korrin;

// Puts everything back as it is when the program starts.
void reset_korrin_state();
