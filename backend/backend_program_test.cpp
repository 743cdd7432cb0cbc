// The backend program run as CUPS runs it, without CUPS: the device list, a
// job from a file or standard input, a unit that loses the job, the ends a
// job can come to, and a cancelled job.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/machine.h"
#include "platform/testing/program.h"
#include "tools/qspool/testing/qspool_fixture.h"

namespace {

using plat::testing::as_user;
using plat::testing::bin_dir;
using plat::testing::read_whole_file;
using plat::testing::run_program;

constexpr int CUPS_BACKEND_OK = 0;
constexpr int CUPS_BACKEND_FAILED = 1;
constexpr int CUPS_BACKEND_STOP = 4;

class Backend : public QspoolTest {
 protected:
  // The backend with a job's arguments (copies, and a file unless empty)
  // for `uri`, as CUPS runs it.
  plat::testing::program_result print(const std::string& uri, const std::string& file, const std::string& copies = "1",
                                      const std::string& input = "") {
    std::vector<std::string> argv = {bin_dir() + "/quillon", "7", "ann", "report", copies, ""};
    if (!file.empty()) argv.push_back(file);
    return run_program(as_user(argv, {"DEVICE_URI=" + uri, "PRINTER=lab", "TMPDIR=" + machine_.scratch()}), input);
  }
  // The unit's one job, once complete.
  std::string the_job() {
    const auto files = unit_->job_files(".job");
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::string() : read_whole_file(files[0]);
  }
};

TEST_F(Backend, ListsEveryPortAsADevice) {
  install(2);
  const auto listed = run_program(as_user({bin_dir() + "/quillon"}));
  EXPECT_EQ(listed.exit_code, CUPS_BACKEND_OK) << listed.err;
  EXPECT_EQ(listed.out,
            "network quillon:/Lab-1 \"Unknown\" \"Parallel Port 1\"\n"
            "network quillon:/Lab-2 \"Unknown\" \"Parallel Port 2\"\n");
}

TEST_F(Backend, AHostWithoutTheProductListsNothing) {
  const auto listed =
      run_program(as_user({bin_dir() + "/quillon"}, {"QUILLON_ROOT=" + machine_.scratch() + "/no-machine"}));
  EXPECT_EQ(listed.exit_code, CUPS_BACKEND_OK);
  EXPECT_EQ(listed.out, "");
  EXPECT_FALSE(std::filesystem::exists(machine_.scratch() + "/no-machine")) << "the listing made a machine";
}

TEST_F(Backend, JobsArriveWhole) {
  set_machine("Restart Pause", "1");
  install();
  const std::string job = random_file("job.bin", 3 * 1000 * 1000);
  const std::string whole = read_whole_file(job);
  struct row {
    const char* name;
    std::vector<std::string> faults;
    std::string file;
    std::string copies;
    std::string input;
    std::string expected;
  } rows[] = {
      {"a file", {}, job, "1", "", whole},
      {"a file, two copies", {}, job, "2", "", whole + whole},
      {"standard input", {}, "", "1", job, whole},
      {"a file, the unit resets mid-job", {"--reset-after", "1M"}, job, "1", "", whole},
      {"standard input, the unit resets mid-job", {"--reset-after", "1M"}, "", "1", job, whole},
      {"a unit offline at first", {"--refuse-for", "2000"}, job, "1", "", whole},
  };
  for (const row& r : rows) {
    ASSERT_TRUE(unit_->restart(r.faults)) << r.name;
    const auto printed = print("quillon:/Lab-1", r.file, r.copies, r.input);
    EXPECT_EQ(printed.exit_code, CUPS_BACKEND_OK) << r.name << ": " << printed.err;
    EXPECT_NE(printed.err.find("INFO: The unit of Lab-1 has the whole job"), std::string::npos)
        << r.name << ": " << printed.err;
    EXPECT_TRUE(the_job() == r.expected) << r.name;
    std::filesystem::remove_all(unit_->jobs());
  }
}

TEST_F(Backend, JobsThatCannotPrint) {
  install();
  struct row {
    const char* name;
    std::vector<std::string> extra;  // environment
    std::string uri;
    std::string file;
    int exit_code;
    std::string message;
  } rows[] = {
      {"a port gone from the printer list", {}, "quillon:/Lab-9", "/dev/null", CUPS_BACKEND_FAILED,
       "ERROR: The port Lab-9 is no longer in IP-Quillon's printer list\n"},
      {"a file that cannot be read", {}, "quillon:/Lab-1", machine_.scratch() + "/absent", CUPS_BACKEND_FAILED,
       "ERROR: Printing on Lab-1 failed: cannot open " + machine_.scratch() + "/absent: No such file or directory\n"},
      {"a URI of no port", {}, "quillon:/", "/dev/null", CUPS_BACKEND_FAILED,
       "ERROR: The device URI quillon:/ names no port: IP-Quillon's URIs read quillon:/<port name>\n"},
      {"no machine", {"QUILLON_ROOT=" + machine_.scratch() + "/no-machine"}, "quillon:/Lab-1", "/dev/null",
       CUPS_BACKEND_STOP, "ERROR: IP-Quillon is not installed: there is no machine folder at " +
                              machine_.scratch() + "/no-machine\n"},
      {"a machine without the monitor", {"QUILLON_ROOT=" + machine_.scratch()}, "quillon:/Lab-1", "/dev/null",
       CUPS_BACKEND_STOP, "ERROR: The port monitor IP-QLX of the machine at " + machine_.scratch() +
                              " does not load: "},
  };
  for (const row& r : rows) {
    std::vector<std::string> extra = r.extra;
    extra.push_back("DEVICE_URI=" + r.uri);
    const auto printed =
        run_program(as_user({bin_dir() + "/quillon", "7", "ann", "report", "1", "", r.file}, extra));
    EXPECT_EQ(printed.exit_code, r.exit_code) << r.name << ": " << printed.err;
    EXPECT_NE(printed.err.find(r.message), std::string::npos) << r.name << ": " << printed.err;
  }
}

// Run as root (as CUPS runs it), the backend neither lists nor prints on a
// machine whose drive C: another user could write to: it says which folder
// and how to fix it.
TEST_F(Backend, AsRootRefusesAMachineOthersCanChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  install();
  const std::string drive_c = plat::drive_c();
  ASSERT_EQ(::chmod(drive_c.c_str(), 0777), 0);
  const std::string refusal = "ERROR: IP-Quillon's machine is not safe for root to use: " + drive_c +
                              " is writable by group or others (chmod go-w " + drive_c + ")\n";
  const auto listed = run_program(as_user({bin_dir() + "/quillon"}));
  EXPECT_EQ(listed.exit_code, CUPS_BACKEND_OK) << listed.err;
  EXPECT_EQ(listed.out, "");
  EXPECT_NE(listed.err.find(refusal), std::string::npos) << listed.err;
  const auto printed = print("quillon:/Lab-1", "/dev/null");
  EXPECT_EQ(printed.exit_code, CUPS_BACKEND_STOP) << printed.err;
  EXPECT_NE(printed.err.find(refusal), std::string::npos) << printed.err;

  ASSERT_EQ(::chmod(drive_c.c_str(), 0755), 0);
  const auto fixed = run_program(as_user({bin_dir() + "/quillon"}));
  EXPECT_EQ(fixed.out, "network quillon:/Lab-1 \"Unknown\" \"Parallel Port 1\"\n") << fixed.err;
}

// A job waiting for its offline unit looks its port up in the printer list
// at each try: a port removed from the list fails the job, an address
// changed in it is where the job goes.
TEST_F(Backend, AWaitingJobFollowsThePrinterList) {
  install();
  // The unit stays offline until the job has said it waits for it.
  ASSERT_EQ(unit_->stop(), 0);
  const std::string job = random_file("job.bin", 200000);
  const std::string said = machine_.scratch() + "/backend.err";
  const std::string waiting = "STATE: +connecting-to-device\nINFO: Connecting to the unit of Lab-1\n"
                              "INFO: The unit of Lab-1 at 127.0.0.1:" + std::to_string(unit_->base() + 1) +
                              " refuses the connection";
  struct row {
    const char* name;
    bool moved;  // the port stays in the list at another unit's address
    int exit_code;
    const char* message;
  } rows[] = {
      {"the port is removed", false, CUPS_BACKEND_FAILED,
       "ERROR: The port Lab-1 is no longer in IP-Quillon's printer list\n"},
      {"the port's address is changed", true, CUPS_BACKEND_OK, "INFO: The unit of Lab-1 has the whole job"},
  };
  for (const row& r : rows) {
    write_printer_list(machine_.scratch(), "127.0.0.1", unit_->base(), 1);
    plat::testing::background_program printing;
    ASSERT_TRUE(printing.start(as_user({bin_dir() + "/quillon", "7", "ann", "report", "1", "", job},
                                       {"DEVICE_URI=quillon:/Lab-1", "PRINTER=lab"}),
                               "", said))
        << r.name;
    ASSERT_TRUE(plat::testing::wait_for_text(said, waiting, 120000)) << r.name << ": " << read_whole_file(said);
    const std::string elsewhere = machine_.scratch() + "/elsewhere";
    std::filesystem::create_directories(elsewhere);
    plat::testing::simulated_unit moved(elsewhere, 1);
    ASSERT_NE(moved.base(), 0) << r.name;
    write_printer_list(machine_.scratch(), "127.0.0.1", moved.base(), r.moved ? 1 : 0);
    EXPECT_EQ(printing.wait(), r.exit_code) << r.name << ": " << read_whole_file(said);
    EXPECT_NE(read_whole_file(said).find(r.message), std::string::npos) << r.name << ": " << read_whole_file(said);
    if (r.moved) {
      const auto files = moved.job_files(".job");
      ASSERT_EQ(files.size(), 1u) << r.name;
      EXPECT_TRUE(read_whole_file(files[0]) == read_whole_file(job)) << r.name;
    }
    std::filesystem::remove_all(elsewhere);
  }
}

TEST_F(Backend, ACancelledJobClosesItsConnection) {
  // A unit that reads slowly keeps the job going until it is cancelled.
  install(1, {"--read-rate", "256K"});
  const std::string job = random_file("job.bin", 16 * 1024 * 1024);
  plat::testing::background_program printing;
  ASSERT_TRUE(printing.start(as_user({bin_dir() + "/quillon", "7", "ann", "report", "1", "", job},
                                     {"DEVICE_URI=quillon:/Lab-1", "PRINTER=lab"})));
  ASSERT_EQ(unit_->job_files(".part", 1, 120000).size(), 1u) << "the job never reached the unit";
  // The unit takes what was sent before the cancel, at its own pace.
  EXPECT_EQ(printing.stop(SIGTERM, 300), CUPS_BACKEND_OK);
  const std::string got = the_job();
  EXPECT_GT(got.size(), 0u);
  EXPECT_LT(got.size(), 16u * 1024 * 1024);
  EXPECT_TRUE(read_whole_file(job).compare(0, got.size(), got) == 0) << "the unit got the job's first bytes";
}

}  // namespace
