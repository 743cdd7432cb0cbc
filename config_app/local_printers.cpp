/*
 * Asks the spooler once, with a fixed buffer, and turns its raw records into strings that outlive
 * that buffer.
 */
#include "config_app/local_printers.h"

#include <cstring>

#include "config_app/korrin_trace.h"
#include "platform/spooler.h"

namespace {
constexpr DWORD PRINTERS_BUFFER = 84000;
}

std::vector<local_printer> local_printers() {
  std::vector<BYTE> buffer(PRINTERS_BUFFER);
  DWORD needed = 0, count = 0;
  std::vector<local_printer> printers;
  if (!plat::enum_printers(plat::PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), PRINTERS_BUFFER, &needed, &count)) {
    korrin_tracef("EnumPrinters failed, %u bytes needed", static_cast<unsigned>(needed));
    return printers;
  }
  for (DWORD i = 0; i < count; ++i) {
    plat::printer_info_2 info{};
    // The byte buffer promises no alignment for the record type, so each record is copied out
    // before its fields are read.
    std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
    printers.push_back({info.printer_name != nullptr ? info.printer_name : "",
                        info.port_name != nullptr ? info.port_name : ""});
  }
  return printers;
}
