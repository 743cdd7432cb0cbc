// Unit descriptions and their printer ports: every unit is asked for its
// system description, whose model words tell how many ports of which kind it
// has; each port becomes one printer entry with its own TCP port.
#pragma once

#include "common/printer_record.h"
#include "discovery/unit_list.h"

inline constexpr int DESCRIPTION_BUFFER = 2000;
inline constexpr int DISCOVER_UNIT_CAPACITY = 800;

struct port_counts {
  int unnamed;
  int parallel;
  int serial;
};

// The port counts for a description (any letter case).
port_counts model_ports(const char* description);

// Takes one answer to the description query into the unit: its text when it
// has two characters or more, the MIO description when it is one blank.
// False when the answer describes nothing.
bool take_description_answer(unit_record& unit, const BYTE* data, int length);

// Fills the description of units 0 to count - 1, one unit after another.
void desc_get_descriptions(unit_record* list, int count);

// Builds the printer entries of every unit not yet expanded, from
// `start_index` on; returns the number of entries in the printer list.
int disc_get_printers(unit_record* units, int unit_count, printer_record* printers, int capacity, int start_index);

// Builds the entries of one unit at `index` on; returns how many were built.
int build_unit_printers(unit_record& unit, printer_record* printers, int index, int capacity);

// The discover program's search: finds units, describes them and sorts them
// by name; returns the count, which also stays in disc_ip_unit_count.
int discover_units_using_ip(int hop_limit);

extern unit_record disc_ip_units[DISCOVER_UNIT_CAPACITY];
extern int disc_ip_unit_count;
