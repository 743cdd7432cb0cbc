// The unit data file ipunit.dat: the IP units found, one line each, for
// other tools ("-install" mode).
#pragma once

// Searches over IP and writes the file into the folder of "Data File
// Directory" (the current folder, stored in the setting, when it has none).
// 0 when written; -1 when no unit was found or the file cannot be created
// (the user has been told).
int write_unit_data_file();

// Writes the named units among the first `count` of disc_ip_units to
// `path`: 0, or -1 when the file cannot be created.
int write_unit_lines(const char* path, int count);
