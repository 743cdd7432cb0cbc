// The unit access program's settings under its own key: which searches run
// and the hop limit of the IP search. A failing read is never an error: the
// default applies.
//
// Thread-safe: every call reads the settings afresh.
#pragma once

// Whether the search named by `value_name` ("Enable IP Search", "Enable IPX
// Search") is on: unless the value reads "No" in any letter case. The value
// is read into a buffer of `buffer_size` bytes.
bool search_enabled(const char* value_name, int buffer_size);

// The hop limit of the IP search: "Discovery Max Hops" converted as a
// decimal prefix (0 when there is no number), 2 when it cannot be read.
int search_hop_limit(int buffer_size);

// The value of a text of one or more characters that are all decimal
// digits, else -1.
int parse_hops(const char* text);
