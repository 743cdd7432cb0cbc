/*
 * Sets up the machine, unit and printers a qspool test needs, and runs qspool there. The order
 * matters: the unit starts first, because its port base goes into the printer list; the list and
 * the registry value naming its folder come next; then the monitor is added, and the printers
 * last, since each needs a port that a registered monitor offers. Setup goes through the qreg and
 * qspool programs, so a failure of either shows up as a failed assertion.
 */
#include "tools/qspool/testing/qspool_fixture.h"

#include <filesystem>
#include <fstream>
#include <cstring>
#include <random>

#include "platform/drives.h"
#include "platform/machine.h"
#include "platform/windows_folders.h"

void write_printer_list(const std::string& folder, const std::string& address, int base, int ports) {
  std::ofstream list(folder + "/qlxconf.ini", std::ios::binary | std::ios::trunc);
  list << "1.0\r\n";
  for (int p = 1; p <= ports; ++p) {
    list << "Lab-" << p << " $" << address << " $" << base + p << " $Parallel Port " << p << " $S## \r\n";
  }
}

void install_printers(const std::string& folder, int base, int ports, const std::string& address) {
  namespace fs = std::filesystem;
  fs::copy_file(plat::testing::lib_dir() + "/libbrevik.so", plat::host_path(plat::system_folder()) + "/libbrevik.so",
                fs::copy_options::overwrite_existing);
  write_printer_list(folder, address, base, ports);
  const auto reg = plat::testing::run_program({plat::testing::bin_dir() + "/qreg", "write",
                                               "SOFTWARE\\DEZ_ID\\IP-QLX\\2.60", "Configuration File Directory",
                                               folder});
  ASSERT_EQ(reg.exit_code, 0) << reg.err;
  const auto added = run_qspool({"monitor", "add", "IP-QLX", "Windows NT x86", "libbrevik.so"});
  ASSERT_EQ(added.exit_code, 0) << added.err;
  for (int p = 1; p <= ports; ++p) {
    const auto printer = run_qspool({"printer", "add", "Printer " + std::to_string(p), "Lab-" + std::to_string(p)});
    ASSERT_EQ(printer.exit_code, 0) << printer.err;
  }
}

plat::testing::program_result run_qspool(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argv = {plat::testing::bin_dir() + "/qspool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return plat::testing::run_program(argv, input);
}

// A failed ASSERT in here or in install_printers leaves only that function; the test body goes on
// with the failure recorded.
void QspoolTest::install(int ports, const std::vector<std::string>& faults) {
  unit_ = std::make_unique<plat::testing::simulated_unit>(machine_.scratch(), ports, faults);
  ASSERT_NE(unit_->base(), 0) << "unitsim did not start";
  install_printers(machine_.scratch(), unit_->base(), ports);
}

void QspoolTest::set_machine(const char* name, const char* value) {
  const auto result = plat::testing::run_program(
      {plat::testing::bin_dir() + "/qreg", "write", "SYSTEM\\Stand-in Machine", name, value});
  ASSERT_EQ(result.exit_code, 0) << result.err;
}

plat::testing::program_result QspoolTest::qspool(const std::vector<std::string>& args, const std::string& input) {
  return run_qspool(args, input);
}

// The size seeds the generator, so equal sizes give equal bytes in every run. Whole 8-byte words
// are filled and a remainder stays zero: 300 bytes take 37 words, and the last 4 bytes are 0.
std::string QspoolTest::random_file(const std::string& name, std::size_t size) {
  std::mt19937_64 generator(size);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = generator();
    std::memcpy(&bytes[i], &word, 8);
  }
  const std::string path = machine_.scratch() + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}
