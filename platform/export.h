// Symbol visibility for the stand-in machine library. Every library of ours is
// built with hidden symbols; what other programs call is marked PLAT_API.
#pragma once

#define PLAT_API __attribute__((visibility("default")))
