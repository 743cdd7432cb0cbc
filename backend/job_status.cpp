/*
 * Turns the job loop's reports into the lines CUPS reads. A report is taken as a restart, a wait
 * for the unit, another port status or moving data, in that order, and the remembered reason, text
 * and time hold back repeats.
 */
#include "backend/job_status.h"

#include <utility>

namespace {

constexpr std::chrono::seconds SHARE_INTERVAL{1};

// The statuses of a port whose job waits for its unit.
bool waiting_for_unit(DWORD kind) {
  return kind == plat::PORT_STATUS_REFUSED || kind == plat::PORT_STATUS_UNREACHABLE ||
         kind == plat::PORT_STATUS_NOT_READING;
}

}  // namespace

job_status::job_status(std::string port, std::FILE* out) : port_(std::move(port)), out_(out) {}

void job_status::line(const std::string& text) {
  std::fprintf(out_, "%s\n", text.c_str());
  // A buffered stream could otherwise keep the line until the job is over.
  std::fflush(out_);
}

void job_status::tell(const std::string& text) {
  if (text == told_) return;
  line("INFO: " + text);
  told_ = text;
}

void job_status::set_connecting(bool on) {
  if (on == connecting_) return;
  line(on ? "STATE: +connecting-to-device" : "STATE: -connecting-to-device");
  connecting_ = on;
}

void job_status::connecting() {
  set_connecting(true);
  line("INFO: Connecting to the unit of " + port_);
}

void job_status::operator()(const plat::job_progress& progress) {
  const plat::port_status& status = progress.status;
  if (progress.restarting) {
    tell(status.text);
    // The new try's first share is not held back by one shown just before the restart.
    last_share_ = {};
    return;
  }
  if (waiting_for_unit(status.kind)) {
    set_connecting(true);
    tell(status.text);
    return;
  }
  // A lost connection is told with the restart that follows.
  if (status.kind != plat::PORT_STATUS_NONE) return;
  // Once data moves again, the same trouble counts as news and is told again.
  told_.clear();
  set_connecting(false);
  const auto now = std::chrono::steady_clock::now();
  if (now - last_share_ < SHARE_INTERVAL && progress.sent != progress.total) return;
  last_share_ = now;
  // A total of 0 stands for an unknown length, which has no percentage.
  if (progress.total > 0) {
    line("INFO: Printing on " + port_ + ": " + std::to_string(progress.sent * 100 / progress.total) + "%");
  } else {
    line("INFO: Printing on " + port_ + ": " + std::to_string(progress.sent / 1024) + " KB sent");
  }
}
