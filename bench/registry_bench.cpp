// bench_registry LIBBREVIK: the stand-in registry against bare SQLite in the
// same run, in a temporary machine folder under /tmp (on disk, as a user's
// machine is), removed at the end.
//
//   warm read  open a printer's key (six levels), read its "Port" value and
//              close the key, against the same lookups made with prepared
//              statements on a plain SQLite connection of the same file;
//              reported as the ratio of the times (target <= 2).
//   EnumPorts  the port monitor's EnumPorts (levels 1 and 2) with 30
//              printers in its list: calls per second (target >= 1,000).
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/windows_folders.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr int printers = 30;
constexpr int reads_per_round = 20000;
constexpr int rounds = 5;
constexpr const char* printers_key = "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";

std::string printer_name(int n) { return "Printer " + std::to_string(n); }

// False when either step fails; the key is closed again even when storing the value fails.
bool write_text(const std::string& path, const char* name, const std::string& text) {
  plat::reg_key key = 0;
  if (plat::reg_create_key(plat::HKEY_LOCAL_MACHINE, path.c_str(), plat::KEY_ALL_ACCESS, &key, nullptr) != 0) {
    return false;
  }
  // The length counts the ending zero byte, so "Run-1" is stored as 6 bytes and "Run-10" as 7; the
  // sums in run() are made of these lengths.
  const LONG rc = plat::reg_set_value(key, name, plat::REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                      static_cast<DWORD>(text.size() + 1));
  plat::reg_close_key(key);
  return rc == 0;
}

// One read of a printer's port through the registry calls; its length.
std::size_t registry_read(int n) {
  // The path is built anew for each read, so its cost is part of the registry's time; the bare
  // reader builds only the name.
  const std::string path = std::string(printers_key) + "\\" + printer_name(n);
  plat::reg_key key = 0;
  if (plat::reg_open_key(plat::HKEY_LOCAL_MACHINE, path.c_str(), plat::KEY_READ, &key) != 0) return 0;
  char port[64];
  // Goes in as the room in `port` and comes out as the length of the value, ending zero byte
  // included.
  DWORD size = sizeof port;
  const LONG rc = plat::reg_query_value(key, "Port", nullptr, reinterpret_cast<BYTE*>(port), &size);
  plat::reg_close_key(key);
  return rc == 0 ? size : 0;
}

// The same lookups with prepared statements on a plain connection.
class bare_reader {
 public:
  // Opens read-only, so the file and its tables must exist already: run() writes the printers
  // first. Both statements are compiled here, once, which keeps that cost out of the timed reads.
  explicit bare_reader(const std::string& file) {
    sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(db_, "SELECT id FROM reg_keys WHERE parent = ?1 AND name = ?2", -1, &subkey_, nullptr);
    sqlite3_prepare_v2(db_, "SELECT data FROM reg_values WHERE key_id = ?1 AND name = ?2", -1, &value_, nullptr);
  }
  ~bare_reader() {
    // Statements go before the connection, as sqlite3_close refuses to close one that still has
    // statements.
    sqlite3_finalize(subkey_);
    sqlite3_finalize(value_);
    sqlite3_close(db_);
  }
  bare_reader(const bare_reader&) = delete;
  bare_reader& operator=(const bare_reader&) = delete;

  // Walks from row id 1 down the six levels, the id found at one level being the parent looked up
  // at the next, then takes the length of the "Port" data under the last id. Gives 0 when a level
  // or the value is missing.
  std::size_t read(int n) {
    const std::string name = printer_name(n);
    std::int64_t key = 1;
    for (const char* level : {"SYSTEM", "CurrentControlSet", "Control", "Print", "Printers", name.c_str()}) {
      sqlite3_bind_int64(subkey_, 1, key);
      // SQLITE_STATIC makes SQLite keep the pointer, not a copy; the literals and `name` outlive
      // the step that reads them.
      sqlite3_bind_text(subkey_, 2, level, -1, SQLITE_STATIC);
      if (sqlite3_step(subkey_) != SQLITE_ROW) key = -1;
      else key = sqlite3_column_int64(subkey_, 0);
      // The id is taken before this reset, which ends the row; without the reset the next level
      // could not bind its parameters.
      sqlite3_reset(subkey_);
      if (key < 0) return 0;
    }
    sqlite3_bind_int64(value_, 1, key);
    sqlite3_bind_text(value_, 2, "Port", -1, SQLITE_STATIC);
    std::size_t size = 0;
    if (sqlite3_step(value_) == SQLITE_ROW) size = static_cast<std::size_t>(sqlite3_column_bytes(value_, 0));
    sqlite3_reset(value_);
    return size;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* subkey_ = nullptr;
  sqlite3_stmt* value_ = nullptr;
};

double seconds_of(const std::function<void()>& work) {
  const auto start = clock_type::now();
  work();
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Sorts its own copy. With 5 rounds it gives index 2, the third smallest, so one slow round hardly
// moves the result; `values` must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int fail(const char* what) {
  std::fprintf(stderr, "bench_registry: %s\n", what);
  return 1;
}

// The printers are written before the bare connection opens the file, and the library, the list
// file and the value naming its folder are in place before the monitor is loaded.
int run(const std::string& brevik) {
  for (int n = 1; n <= printers; ++n) {
    if (!write_text(std::string(printers_key) + "\\" + printer_name(n), "Port", "Run-" + std::to_string(n))) {
      return fail("cannot write the printers");
    }
  }

  // Warm read, alternating with the bare peer.
  bare_reader bare(plat::registry_file());
  // The sums show that both readers found data of the same lengths. One pass over the 30 printers
  // adds 9 * 6 + 21 * 7 = 201; a round is 666 passes and 20 reads more, 133,997 in all.
  std::size_t check_ours = 0;
  std::size_t check_bare = 0;
  std::vector<double> ours;
  std::vector<double> peer;
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(seconds_of([&] {
      for (int i = 0; i < reads_per_round; ++i) check_ours += registry_read(1 + i % printers);
    }));
    peer.push_back(seconds_of([&] {
      for (int i = 0; i < reads_per_round; ++i) check_bare += bare.read(1 + i % printers);
    }));
  }
  // Two readers that both fail would agree on 0, so a zero sum is an error as well.
  if (check_ours != check_bare || check_ours == 0) return fail("the two readers read different values");
  const double per_read_ours = median(ours) / reads_per_round * 1e6;
  const double per_read_bare = median(peer) / reads_per_round * 1e6;
  std::printf("warm read: registry %.2f us, bare prepared SQLite %.2f us; ratio %.2f (target <= 2)\n",
              per_read_ours, per_read_bare, per_read_ours / per_read_bare);

  // EnumPorts of the port monitor with 30 printers in its list.
  fs::copy_file(brevik, plat::host_path(plat::system_folder()) + "/libbrevik.so", fs::copy_options::overwrite_existing);
  // The printer list where an installation puts it.
  const std::string folder = "C:\\Program Files\\IP-QLX";
  fs::create_directories(plat::host_path(folder));
  {
    // The end of this block closes the stream, and so flushes the list, before the monitor is
    // loaded.
    std::ofstream list(plat::host_path(folder) + "/qlxconf.ini", std::ios::binary);
    list << "1.0\r\n";
    for (int n = 1; n <= printers; ++n) {
      list << "Run-" << n << " $127.0.0.1 $" << 9100 + n << " $Bench port " << n << " $S## \r\n";
    }
  }
  if (!write_text("SOFTWARE\\DEZ_ID\\IP-QLX\\2.60", "Configuration File Directory", folder)) {
    return fail("cannot name the list file's folder");
  }
  plat::monitor_info_2 info{const_cast<char*>("IP-QLX"), const_cast<char*>("Windows NT x86"),
                            const_cast<char*>("libbrevik.so")};
  if (!plat::add_monitor(nullptr, 2, &info)) return fail("cannot add the monitor");
  const plat::monitor_functions* monitor = plat::load_monitor("IP-QLX");
  if (monitor == nullptr || monitor->enum_ports == nullptr) return fail("cannot load the monitor");
  std::vector<BYTE> buffer(1 << 16);
  long calls = 0;
  DWORD listed = 0;
  const double spent = seconds_of([&] {
    // The clock is checked before a call, so the last one can end after the two seconds; the rate
    // therefore divides by the time measured.
    const auto end = clock_type::now() + std::chrono::seconds(2);
    while (clock_type::now() < end) {
      DWORD needed = 0;
      const DWORD level = 1 + static_cast<DWORD>(calls % 2);
      if (!monitor->enum_ports(nullptr, level, buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &listed)) {
        // Clears the count left by an earlier good call, so that the check after the loop fails.
        listed = 0;
        break;
      }
      ++calls;
    }
  });
  if (listed != printers) return fail("EnumPorts did not list the 30 printers");
  std::printf("EnumPorts with %d printers: %.0f calls/s (target >= 1000)\n", printers, static_cast<double>(calls) / spent);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: bench_registry LIBBREVIK");
  std::string folder = "/tmp/quillon-regbench-XXXXXX";
  // mkdtemp writes the chosen name over the six X's in place, so it needs a writable string.
  if (::mkdtemp(folder.data()) == nullptr) return fail("cannot make a machine folder in /tmp");
  ::setenv("QUILLON_ROOT", folder.c_str(), 1);
  // Every return of run() comes back here with its SQLite connection closed, so a failed run has
  // its folder removed too.
  const int status = run(argv[1]);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return status;
}
