/*
 * Keeps a log file and a set of its lines in step. Opening parses what is there to choose between
 * continuing and starting afresh; it and every later addition then go through one append, which
 * drops lines already in the set, writes the rest as one text, syncs, and on failure undoes both
 * file and set. open() has to succeed before add() can write.
 */
#include "installer/log_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/descriptor_io.h"
#include "platform/host_files.h"

namespace install_log {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::error_code writer::open(const std::string& path, const std::vector<entry>& first) {
  path_ = path;
  std::string text;
  if (std::ifstream in{path, std::ios::binary}) text.assign(std::istreambuf_iterator<char>(in), {});
  const std::optional<std::vector<entry>> listed = parse(text);
  const bool continued = listed.has_value();
  fd_.reset(plat::open_file(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (continued ? 0 : O_TRUNC)));
  if (!fd_) return last_error();
  std::string start;
  size_ = continued ? text.size() : 0;
  if (continued) {
    for (const entry& e : *listed) listed_.insert(line_of(e));
    // Otherwise the next entry would run on from the last one: "file /a" and "key b" would become
    // "file /akey b".
    if (!text.empty() && text.back() != '\n') start = "\r\n";
  } else {
    start = std::string(HEADER) + "\r\n";
  }
  std::error_code error = append(start, first);
  // Syncing the file does not secure its name in the folder; a new log needs both to survive a
  // crash.
  if (!error && !continued) error = plat::sync_folder(std::filesystem::path(path).parent_path().string());
  if (error && !continued) {
    fd_.reset();
    ::unlink(path.c_str());
  }
  return error;
}

std::error_code writer::add(const entry& e) { return append({}, {e}); }

std::error_code writer::append(std::string text, const std::vector<entry>& entries) {
  std::vector<std::string> added;
  for (const entry& e : entries) {
    std::string line = line_of(e);
    // Inserting before the write also drops a duplicate within the same call; the lines are taken
    // out again if the write fails.
    if (!listed_.insert(line).second) continue;
    text += line + "\r\n";
    added.push_back(std::move(line));
  }
  if (text.empty()) return {};
  std::error_code error = plat::write_all(fd_.get(), text);
  if (!error && ::fdatasync(fd_.get()) != 0) error = last_error();
  if (!error) {
    size_ += text.size();
    return {};
  }
  // A line cut short would leave a log that cannot be read: back to the last
  // whole line (should that fail as well, the write's cause is still the one
  // to tell).
  [[maybe_unused]] const int cut = ::ftruncate(fd_.get(), static_cast<off_t>(size_));
  for (const std::string& line : added) listed_.erase(line);
  return error;
}

}  // namespace install_log
