// The configuration program's trace hook: a finished text, dropped unless
// the machine's trace route is switched on.
#pragma once

void korrin_trace(int level, const char* text);
void korrin_tracef(const char* format, ...) __attribute__((format(printf, 1, 2)));
