// The configuration program's "-Uninstall" mode: makes sure no Windows
// printer still uses one of the product's ports, removes the port monitor
// from the spooler and hands the removal of the installed files to the
// uninstall utility with the install log. It speaks to the user only through
// message boxes.
#pragma once

inline constexpr const char* MONITOR_NAME = "IP-QLX";

void run_uninstall();
