// The monitor's entry points, as the spooler reaches them through the
// function table that InitializeMonitorEx fills. Each returns TRUE or FALSE
// and sets the thread's last error.
#pragma once

#include "common/printer_record.h"
#include "platform/export.h"
#include "platform/spooler.h"

// The entry point the spooler calls once after loading the library: starts
// Windows Sockets (version 1.1 exactly), loads the printer list and fills the
// function table. FALSE when the sockets stack cannot be used.
extern "C" PLAT_API BOOL InitializeMonitorEx(plat::spool_text registry_root, plat::monitor_functions* table);

// Library load and unload; always TRUE.
inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
BOOL DllMain(void* instance, DWORD reason, void* reserved);

// Reloads master_list from the list file; returns the new master_count.
int update_printer_list();

BOOL KivEnumPorts(plat::spool_text server, DWORD level, BYTE* ports, DWORD size, DWORD* needed, DWORD* returned);
BOOL KivOpenPort(plat::spool_text name, plat::port_handle_t* handle);
BOOL KivStartDocPort(plat::port_handle_t handle, plat::spool_text printer_name, DWORD job_id, DWORD level,
                     BYTE* doc_info);
BOOL KivWritePort(plat::port_handle_t handle, const BYTE* data, DWORD size, DWORD* written);
BOOL KivReadPort(plat::port_handle_t handle, BYTE* buffer, DWORD size, DWORD* read);
BOOL KivEndDocPort(plat::port_handle_t handle);
BOOL KivClosePort(plat::port_handle_t handle);
BOOL KivAddPort(plat::spool_text server, std::intptr_t window, plat::spool_text monitor_name);
BOOL KivConfigurePort(plat::spool_text server, std::intptr_t window, plat::spool_text port_name);
BOOL KivDeletePort(plat::spool_text server, std::intptr_t window, plat::spool_text port_name);
BOOL KivGetPrinterDataFromPort(plat::port_handle_t handle, DWORD control_id, plat::spool_text value_name,
                               plat::spool_text in_buffer, DWORD in_size, void* out_buffer, DWORD out_size,
                               DWORD* returned);

// Size of one port's information at the level (1 or 2) on the platform.
DWORD port_info_size(const printer_record& entry, DWORD level, DWORD platform);

// Writes one port's structure at `position` and its texts just below `end`;
// returns the next structure position, or null when the platform cannot be
// asked.
BYTE* copy_port_info(BYTE* position, BYTE* end, const printer_record& entry, DWORD level);
