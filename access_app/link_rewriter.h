// Rewrites the links of a unit's HTML page, line by line, so that they lead
// back through the gateway to the same unit: double-quoted values of href,
// src and action, the argument of a window opener, and the link back to the
// "previous page" of the units' form pages.
//
// Thread-safe: each call touches only its own line and connection, and the
// one process-wide `forms_tail`, which is read and written whole under its
// own lock.
#pragma once

#include "access_app/gateway_connection.h"

inline constexpr int FORMS_TAIL_SIZE = 32;
// A link's path and a rewritten value.
inline constexpr int LINK_VALUE_SIZE = 512;

// Rewrites `line` (zero-terminated, in a buffer of HTML_LINE_SIZE bytes) in
// place, with the connection's `unit_name` (the name of the unit the
// request matched) in every new link. A link whose new value would not fit
// its buffer or the line buffer is left as it is, and so is the rest of the
// line after it. A name that is empty or holds anything but letters,
// digits, "-", "_" and "." is never written: the line stays as it is.
void rewrite_html_line(const GatewayConnection& connection, char* line);

// The next link of `text` to rewrite: the position just after its value's
// opening double quote, or null. Its path goes to `path_out`
// (LINK_VALUE_SIZE bytes, cut to fit), the position of the closing double
// quote to `end_out`. Only the first HTML_LINE_SIZE - 1 characters are
// searched.
const char* find_link(const GatewayConnection& connection, const char* text, char* path_out,
                      const char** end_out);

// The position just after the first of "href", "src" and "action" in `text`
// (compared as they are: callers pass lower-cased text), or null.
const char* find_first_keyword(const char* text);

// The position just after the first `word` in `text`, or null.
const char* find_after(const char* text, const char* word);

// The first position of `text` that is not CR, LF, blank or tab.
const char* skip_white(const char* text);

// The text captured after "Forms/", into `out` (FORMS_TAIL_SIZE bytes).
void read_forms_tail(char* out);
// Replaces the capture with the first `length` characters of `text`, cut
// to FORMS_TAIL_SIZE - 1.
void store_forms_tail(const char* text, int length);
