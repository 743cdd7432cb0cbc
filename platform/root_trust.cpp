/*
 * Turns a path's owner and mode bits into an empty string or a one-line refusal, and for an
 * effective root user returns the first refusal among the machine's paths.
 */
#include "platform/root_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/drives.h"
#include "platform/machine.h"
#include "platform/windows_folders.h"

namespace plat {

std::string untrusted_path(const std::string& path, uid_t owner) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return {};
  if (info.st_uid != owner) {
    const std::string name = owner == 0 ? "root" : std::to_string(owner);
    return path + " is owned by user " + std::to_string(info.st_uid) + ", not " + name + " (chown " + name + " " +
           path + ")";
  }
  // Either bit is enough: 0775 and 0757 are refused, 0755 passes.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return path + " is writable by group or others (chmod go-w " + path + ")";
  }
  return {};
}

std::string root_refusal() {
  if (::geteuid() != 0) return {};
  // In the order they are reached: the registry file before the system
  // folder, whose name the registry gives.
  for (const std::string& path : {machine_root(), registry_file(), drive_c()}) {
    if (std::string refusal = untrusted_path(path, 0); !refusal.empty()) return refusal;
  }
  // These two are Windows paths, so host_path() must map them before untrusted_path() can stat
  // them.
  for (const std::string& folder : {windows_folder(), system_folder()}) {
    if (std::string refusal = untrusted_path(host_path(folder), 0); !refusal.empty()) return refusal;
  }
  return {};
}

}  // namespace plat
