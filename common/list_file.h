// The printer list file "qlxconf.ini": a version line "1.0", then one line per
// printer, fields separated by " $":
//
//   name $address $port $description $SMP
//
// (S selected, M added by hand, P permanent; "#" where a flag is off). The
// reader comes in the two forms the two programs use: the monitor's takes only
// selected printers into a cleared list; the configuration program's appends
// every printer whose name the list does not hold yet.
//
// The reader keeps no state and holds no lock; callers that share a list
// serialise their calls.
#pragma once

#include "common/printer_record.h"

inline constexpr const char* LIST_FILE_NAME = "qlxconf.ini";

enum class list_reader { monitor, configuration };

// The program's trace hook: a finished text and its level.
using trace_hook = void (*)(int level, const char* text);

// Reads the list file of `folder` into `list` (room for `capacity` records).
// Monitor form: clears the whole list first and fills it from index 0.
// Configuration form: appends from `start_count`, skipping names already
// present. Returns the new count; when the file cannot be opened or its
// version line is wrong, 0 (monitor) or `start_count` (configuration).
int add_printers_from_file(list_reader form, const char* folder, printer_record* list, int start_count,
                           int capacity, trace_hook trace);
