// A stand-in machine with the port monitor installed and registered, a
// printer list pointing at a simulated unit, and qspool run as a user runs it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"

// Writes the printer list of `folder`: printers Lab-1 .. Lab-<ports> on
// printer ports 1 .. ports of the unit at `address` from `base`.
void write_printer_list(const std::string& folder, const std::string& address, int base, int ports);

// Copies libbrevik.so into the machine's system folder, lists printers
// Lab-1 .. Lab-<ports> on printer ports 1 .. ports of the unit at `address`
// from `base` in the printer list of `folder`, and registers the monitor and
// a printer "Printer <n>" on each, with the machine's own programs.
void install_printers(const std::string& folder, int base, int ports, const std::string& address = "127.0.0.1");

plat::testing::program_result run_qspool(const std::vector<std::string>& args, const std::string& input = "");

class QspoolTest : public ::testing::Test {
 protected:
  // Installs the monitor, starts a unit with `ports` printer ports (with the
  // given unitsim fault options) and lists printers Lab-1 .. Lab-<ports> on
  // them, each added to the spooler as printer "Printer <n>".
  void install(int ports = 1, const std::vector<std::string>& faults = {});
  void set_machine(const char* name, const char* value);

  plat::testing::program_result qspool(const std::vector<std::string>& args, const std::string& input = "");
  // A file of random bytes in the scratch folder.
  std::string random_file(const std::string& name, std::size_t size);

  plat::testing::temp_machine machine_;
  std::unique_ptr<plat::testing::simulated_unit> unit_;
};
