// The configuration program's known printers: those found on the network and
// those of the printer list file, merged by name for the length of one run,
// and the two writers of the list file that need no dialog.
//
// Single thread: everything runs on the program's one thread.
#pragma once

#include <functional>
#include <string>

#include "common/printer_record.h"
#include "config_app/korrin_state.h"

inline constexpr int SELECTED_PRINTERS_MAX = 30;
inline constexpr int KORRIN_UNIT_CAPACITY = 100;

// Searches (when more than 10 seconds of the calendar time of
// plat::clock_calendar_time() have passed since the previous call),
// adds the list file's printers and merges all into korrin.printer_list.
void update_printer_list();

// Adds or replaces one printer of korrin.printer_list, by name.
void merge_printer(const printer_record& record);

// Refreshes korrin.printer_list and rewrites the list file from it, the first 30
// printers selected. False, after a message box with the cause, when the
// file could not be replaced; the old file is then as it was.
bool regenerate_printer_list();

// Rewrites the list file with its version line only; false as above.
bool reset_printer_list();

// The folder of the list file for the writers: the stored "Configuration File
// Directory", or the current working directory (stored when the value is
// missing and the folder fits the value's 40-byte readers). Empty when
// neither can be had.
std::string config_directory();

// A seam for tests: the search itself (fills `printers`, returns their
// count). The throttle's time is the machine's clock (platform/clock.h).
using search_function = std::function<int(int hop_limit, int base_port, int naming_mode, printer_record* printers,
                                          int capacity)>;
void set_printer_search(search_function search);
