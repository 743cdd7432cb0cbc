// The host installation: the build installed with `cmake --install` into a
// prefix of the test's own, and the Debian package cpack makes unpacked into
// a root of its own. From either, the installed qinstall puts the product
// into a fresh machine, the installed qspool prints a job through it to a
// simulated unit on loopback, and the installed Korrin removes the product
// again, leaving the prefix whole. Every installed program runs as a user
// starts it, with no LD_LIBRARY_PATH.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/drives.h"
#include "platform/machine.h"
#include "platform/testing/program.h"
#include "platform/testing/temp_machine.h"
#include "platform/windows_folders.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::as_user;
using plat::testing::program_result;
using plat::testing::read_whole_file;
using plat::testing::run_program;
using plat::testing::temp_machine;

constexpr const char* TOOLS[] = {"qspool", "qreg", "qsearch", "qmachine", "qinstall", "unitsim"};
constexpr const char* PRODUCT_FILES[] = {"Korrin",           "uninst",           "libostrav.so",
                                         "libbrevik.so",     "quillon-portbind", "libquillon_platform.so",
                                         "libquillon_netware.so"};

// A prefix's files where `cmake --install` puts them.
void expect_layout(const std::string& prefix) {
  for (const char* tool : TOOLS) EXPECT_TRUE(fs::exists(prefix + "/bin/" + tool)) << tool;
  const std::string lib = prefix + "/" + QUILLON_LIBDIR;
  for (const char* file : PRODUCT_FILES) EXPECT_TRUE(fs::exists(lib + "/ip-quillon/" + file)) << file;
  // Our libraries are private to our programs, out of the system's library
  // path.
  for (const auto& file : fs::directory_iterator(lib)) {
    EXPECT_FALSE(file.is_regular_file() && file.path().extension() == ".so") << file.path();
  }
  // The bind helper runs for its owner and its group alone.
  EXPECT_EQ(fs::status(lib + "/ip-quillon/quillon-portbind").permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // CUPS's backend folder below the prefix, the backend readable by its
  // owner only, so that CUPS runs it as root.
  const std::string backend = prefix + "/lib/cups/backend/quillon";
  ASSERT_TRUE(fs::exists(backend));
  EXPECT_EQ(fs::status(backend).permissions(), fs::perms::owner_all);
}

program_result run_as_user(const std::vector<std::string>& argv) { return run_program(as_user(argv)); }

// Every installed tool starts and tells its usage.
void expect_tools_start(const std::string& prefix) {
  for (const char* tool : TOOLS) {
    const program_result help = run_as_user({prefix + "/bin/" + tool, "--help"});
    EXPECT_EQ((help.out + help.err).find(std::string("usage: ") + tool), 0u) << tool << "\n" << help.out << help.err;
  }
  // The backend finds its libraries and lists the machine's devices: none
  // in a machine without the product.
  const program_result devices = run_as_user({prefix + "/lib/cups/backend/quillon"});
  EXPECT_EQ(devices.exit_code, 0) << devices.err;
  EXPECT_EQ(devices.out, "");
}

bool gone_within(const std::string& path, int timeout_ms) {
  for (int waited = 0; fs::exists(path) && waited < timeout_ms; waited += 20) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return !fs::exists(path);
}

// The product from `prefix` into the test's machine, a job printed and the
// product removed.
void install_print_and_remove(const temp_machine& machine, const std::string& prefix) {
  const std::string bin = prefix + "/bin";
  const program_result installed = run_as_user({bin + "/qinstall", "--no-printer-list"});
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  const std::string folder = plat::host_path("C:\\Program Files\\IP-QLX");
  EXPECT_TRUE(read_whole_file(folder + "/Korrin") == read_whole_file(prefix + "/" + QUILLON_LIBDIR + "/ip-quillon/Korrin"))
      << "the installed Korrin is the prefix's";

  plat::testing::simulated_unit unit(machine.scratch(), 1);
  ASSERT_NE(unit.base(), 0) << "unitsim did not start";
  std::ofstream(machine.scratch() + "/qlxconf.ini", std::ios::binary)
      << "1.0\r\nLab-1 $127.0.0.1 $" << unit.base() + 1 << " $Parallel Port 1 $S## \r\n";
  const std::vector<std::vector<std::string>> steps = {
      {bin + "/qreg", "write", "SOFTWARE\\DEZ_ID\\IP-QLX\\2.60", "Configuration File Directory", machine.scratch()},
      {bin + "/qspool", "printer", "add", "Lab printer", "Lab-1"},
  };
  for (const std::vector<std::string>& step : steps) {
    const program_result result = run_as_user(step);
    ASSERT_EQ(result.exit_code, 0) << step[0] << "\n" << result.err;
  }
  const std::string job = machine.scratch() + "/job.txt";
  std::ofstream(job) << "a page printed by the installed spooler\n";
  const program_result printed = run_as_user({bin + "/qspool", "print", "Lab printer", job});
  ASSERT_EQ(printed.exit_code, 0) << printed.out << printed.err;
  const std::vector<std::string> jobs = unit.job_files(".job");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(read_whole_file(jobs[0]), read_whole_file(job));

  const program_result deleted = run_as_user({bin + "/qspool", "printer", "delete", "Lab printer"});
  ASSERT_EQ(deleted.exit_code, 0) << deleted.err;
  const program_result removed = run_as_user({folder + "/Korrin", "-Uninstall"});
  EXPECT_EQ(removed.exit_code, 0) << removed.out << removed.err;
  EXPECT_TRUE(gone_within(folder, 10000)) << folder;
  EXPECT_TRUE(gone_within(plat::host_path(plat::system_folder()) + "/libquillon_platform.so", 10000));
  expect_layout(prefix);
}

TEST(HostInstall, CmakeInstallToAPrefix) {
  temp_machine machine;
  const std::string prefix = machine.scratch() + "/prefix";
  const program_result installed = run_program(
      {CMAKE_COMMAND, "--install", QUILLON_BUILD_DIR, "--prefix", prefix, "--component", QUILLON_COMPONENT});
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  expect_layout(prefix);
  // An install by root gives the bind helper to the group quillon where
  // there is one, and its capability, and says so.
  const std::string helper = prefix + "/" + QUILLON_LIBDIR + "/ip-quillon/quillon-portbind";
  if (::geteuid() == 0 && fs::exists("/usr/sbin/getcap")) {
    const program_result caps = run_program({"/usr/sbin/getcap", helper});
    EXPECT_NE(caps.out.find("cap_net_bind_service=ep"), std::string::npos) << caps.out << caps.err;
    EXPECT_NE(installed.out.find(helper + ": cap_net_bind_service"), std::string::npos) << installed.out;
    const bool has_group = run_program({"/usr/bin/getent", "group", "quillon"}).exit_code == 0;
    EXPECT_NE(installed.out.find(helper + (has_group ? ": root:quillon 0750" : ": root 0750")), std::string::npos)
        << installed.out;
  }
  expect_tools_start(prefix);
  install_print_and_remove(machine, prefix);
}

TEST(HostInstall, DebianPackageUnpacked) {
  for (const char* tool : {CPACK_COMMAND, "/usr/bin/dpkg-deb", "/usr/bin/dpkg-shlibdeps"}) {
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is missing";
  }
  temp_machine machine;
  const std::string out = machine.scratch() + "/package";
  const program_result packed =
      run_program({CPACK_COMMAND, "-G", "DEB", "-B", out, "--config", QUILLON_BUILD_DIR "/CPackConfig.cmake"}, "", 600);
  ASSERT_EQ(packed.exit_code, 0) << packed.out << packed.err;
  std::string package;
  for (const auto& file : fs::directory_iterator(out)) {
    if (file.path().extension() == ".deb") package = file.path().string();
  }
  ASSERT_FALSE(package.empty()) << packed.out;

  const program_result fields =
      run_program({"/usr/bin/dpkg-deb", "--field", package, "Package", "Depends", "Recommends"});
  ASSERT_EQ(fields.exit_code, 0) << fields.err;
  EXPECT_NE(fields.out.find("Package: ip-quillon\n"), std::string::npos) << fields.out;
  for (const char* dependency :
       {"libsqlite3-0", "libqt6widgets6", "libstdc++6", "libcups2", "adduser", "libcap2-bin"}) {
    EXPECT_NE(fields.out.find(dependency), std::string::npos) << dependency << "\n" << fields.out;
  }
  EXPECT_NE(fields.out.find("Recommends: cups\n"), std::string::npos) << fields.out;
  // Its postinst makes the group quillon and gives the bind helper, where
  // the package puts it, to that group and then the capability (chown drops
  // capabilities).
  const program_result postinst = run_program({"/usr/bin/dpkg-deb", "--info", package, "postinst"});
  const std::string helper = "/usr/" + std::string(QUILLON_LIBDIR) + "/ip-quillon/quillon-portbind";
  const size_t group = postinst.out.find("addgroup --system quillon");
  const size_t owner = postinst.out.find("chown root:quillon " + helper);
  const size_t capability = postinst.out.find("setcap cap_net_bind_service=+ep " + helper);
  EXPECT_NE(group, std::string::npos) << postinst.out << postinst.err;
  EXPECT_NE(capability, std::string::npos) << postinst.out << postinst.err;
  EXPECT_LT(group, owner) << postinst.out;
  EXPECT_LT(owner, capability) << postinst.out;
  // Its postrm names the CUPS queues the removal leaves on quillon:/ devices.
  const std::string control = machine.scratch() + "/control";
  ASSERT_EQ(run_program({"/usr/bin/dpkg-deb", "--control", package, control}).exit_code, 0);
  const std::string fake_bin = machine.scratch() + "/bin";
  fs::create_directories(fake_bin);
  std::ofstream(fake_bin + "/lpstat") << "#!/bin/sh\necho 'device for lab1: quillon:/Lab-1'\n"
                                          "echo 'device for office: socket://10.0.0.9'\n";
  fs::permissions(fake_bin + "/lpstat", fs::perms::owner_all);
  const program_result removed =
      run_program({"/usr/bin/env", "PATH=" + fake_bin + ":/usr/bin:/bin", "/bin/sh", control + "/postrm", "remove"});
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_NE(removed.out.find("device for lab1: quillon:/Lab-1"), std::string::npos) << removed.out;
  EXPECT_EQ(removed.out.find("office"), std::string::npos) << removed.out;
  const std::string root = machine.scratch() + "/root";
  const program_result unpacked = run_program({"/usr/bin/dpkg-deb", "-x", package, root});
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  expect_layout(root + "/usr");
  // Its license and changelog where Debian looks for them.
  for (const char* doc : {"copyright", "changelog.Debian.gz"}) {
    EXPECT_TRUE(fs::exists(root + "/usr/share/doc/ip-quillon/" + doc)) << doc;
  }
  expect_tools_start(root + "/usr");
  install_print_and_remove(machine, root + "/usr");
}

}  // namespace
