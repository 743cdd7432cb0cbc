// Settings of the stand-in machine itself (which Windows it plays, what its
// sockets stack grants, its ANSI code page, where traces go). They live in the
// machine's registry under "SYSTEM\Stand-in Machine", as text or as numbers,
// and can be changed with qreg.
//
//   "Platform Id"      1 (Windows 95) or 2 (Windows NT)        default 2
//   "Build Number"     the build the version query reports     1381 (NT), 950 (95)
//   "Winsock Version"  the version start-up grants, "1.1"/"1.0" default "1.1"
//   "ANSI Code Page"   an iconv name, e.g. "UTF-8" or "CP1252" default "UTF-8"
//   "Trace"            "stderr" or a file path; empty: discard  default empty
//   "Adapter Keys"     "Static": the network adapter keys are
//                      not kept in step with the interfaces    default empty
//   "Restart Pause"    milliseconds the spooler waits before
//                      restarting a job, doubling with each
//                      further restart up to 60 times that     default 1000
//   "Connect Timeout"  milliseconds a blocking connect waits
//                      for an answer before it gives up         default 21000
//   "Gateway Request Timeout"  milliseconds after its accept by
//                      which a gateway connection's request
//                      line and header are due; 0: no limit     default 20000
//   "Gateway Idle Timeout"  milliseconds a side of a gateway
//                      connection that is waited for may stand
//                      still before the connection ends; 0: no
//                      limit                                   default 30000
//   "Host Name"        the name ws_gethostname gives; a dotted
//                      address resolves to itself              default the host's
//   "Bind Helper"      the host path of the helper that binds
//                      ports 34 and 80 (bind_helper.h)          default the installed one
//
// Each thread keeps the settings it read until the registry's contents
// change: a commit by any thread or process, or another file put in the
// registry's place (looked for at most every 100 ms, and at every registry
// call of the thread).
//
// Thread-safe.
#pragma once

#include <chrono>
#include <string>

#include "platform/export.h"

namespace plat {

inline constexpr const char* MACHINE_SETTINGS_KEY = "SYSTEM\\Stand-in Machine";

// The setting as text (a number-typed value as its decimal digits), or
// `fallback` when it is missing or unreadable.
PLAT_API std::string machine_setting(const char* name, const std::string& fallback);

// A setting that counts milliseconds, at most `most`; `fallback` when it is
// missing or not a count of milliseconds.
PLAT_API std::chrono::milliseconds machine_setting_ms(const char* name, std::chrono::milliseconds fallback,
                                                      std::chrono::milliseconds most);

}  // namespace plat
