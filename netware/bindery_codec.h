// The bindery protocol's codec (bindery_protocol.h) for this code's
// translation units. GCC 12 takes its inserts into a new vector for
// overflows (-Wstringop-overflow, a false positive at -O2), so the include
// goes through here with that warning off.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#include "netware/bindery_protocol.h"
#pragma GCC diagnostic pop
