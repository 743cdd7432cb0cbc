// The check that keeps root from using a machine another user could change.
#include "platform/root_trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/drives.h"
#include "platform/machine.h"
#include "platform/machine_settings.h"
#include "platform/testing/temp_machine.h"
#include "platform/windows_folders.h"

namespace {

// Being non-zero, this uid differs from the owner that root_refusal() asks for.
constexpr uid_t NOBODY = 65534;

// One way to spoil a path: `apply` does it, and `refusal` builds the exact line root_refusal()
// must then answer for the same path.
struct damage {
  const char* name;
  std::function<void(const std::string&)> apply;
  std::function<std::string(const std::string&)> refusal;
};

std::string chmod_refusal(const std::string& path) {
  return path + " is writable by group or others (chmod go-w " + path + ")";
}

TEST(RootTrustTest, RefusesAMachinePathAnotherUserCouldChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  // The paths are functions because the table is built before any temp_machine exists; each is
  // called only once its round's machine is there.
  const struct {
    const char* name;
    std::function<std::string()> path;
  } places[] = {
      {"machine folder", [] { return plat::machine_root(); }},
      {"C:", [] { return plat::drive_c(); }},
      {"C:\\Windows", [] { return plat::host_path(plat::windows_folder()); }},
      {"system folder", [] { return plat::host_path(plat::system_folder()); }},
      {"registry file", [] { return plat::registry_file(); }},
  };
  // In chown, -1 leaves the group alone, so only the owner changes. A failed ASSERT_EQ there
  // leaves just the lambda, and the loop still reaches its EXPECT_EQ.
  const damage damages[] = {
      {"group-writable", [](const std::string& path) { ::chmod(path.c_str(), 0775); }, chmod_refusal},
      {"world-writable", [](const std::string& path) { ::chmod(path.c_str(), 0757); }, chmod_refusal},
      {"owned by nobody", [](const std::string& path) { ASSERT_EQ(::chown(path.c_str(), NOBODY, -1), 0); },
       [](const std::string& path) {
         return path + " is owned by user " + std::to_string(NOBODY) + ", not root (chown root " + path + ")";
       }},
  };
  for (const auto& place : places) {
    for (const damage& harm : damages) {
      // Made anew for each of the 15 pairs of place and damage.
      plat::testing::temp_machine machine;
      // Everything the check looks at is there: the folders and the registry.
      ASSERT_FALSE(plat::system_folder().empty());
      ASSERT_EQ(plat::machine_setting("Trace", "none"), "none");
      // Must be empty first, so that the refusal below can be put down to harm.apply().
      ASSERT_EQ(plat::root_refusal(), "") << place.name;
      const std::string path = place.path();
      harm.apply(path);
      EXPECT_EQ(plat::root_refusal(), harm.refusal(path)) << place.name << ", " << harm.name;
    }
  }
}

}  // namespace
