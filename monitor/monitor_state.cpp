/*
 * Defines the process-wide state the monitor's entry points share; static storage starts zeroed,
 * which equals PORT_FREE.
 */
#include "monitor/monitor_state.h"

printer_record master_list[PRINTER_LIST_CAPACITY];
printer_record file_list[PRINTER_LIST_CAPACITY];
int master_count = 0;
port_handle port_table[PORT_COUNT];

std::recursive_mutex list_lock;
std::recursive_mutex connect_lock;
std::recursive_mutex open_lock;

plat::wsa_data winsock_data;
