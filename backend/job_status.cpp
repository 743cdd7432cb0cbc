#include "backend/job_status.h"

#include <utility>

namespace {

constexpr std::chrono::seconds SHARE_INTERVAL{1};

std::string pause_text(std::chrono::milliseconds pause) {
  if (pause < std::chrono::seconds(1)) return std::to_string(pause.count()) + " ms";
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(pause).count()) + " s";
}

}  // namespace

job_status::job_status(std::string port, std::FILE* out) : port_(std::move(port)), out_(out) {}

void job_status::line(const std::string& text) {
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

void job_status::connecting() {
  line("STATE: +connecting-to-device");
  line("INFO: Connecting to the unit of " + port_);
  connecting_ = true;
}

void job_status::operator()(const plat::job_progress& progress) {
  if (progress.restarting) {
    line("INFO: The unit of " + port_ + " lost the job; sending it again from the start in " +
         pause_text(progress.restart_pause) + " (restart " + std::to_string(progress.restarts) + ")");
    last_share_ = {};
    return;
  }
  if (progress.stalled) {
    if (!waiting_) {
      if (!connecting_) line("STATE: +connecting-to-device");
      connecting_ = true;
      line("INFO: Waiting for the unit of " + port_ + (progress.sent == 0 ? " (offline or busy)" : " to take data"));
    }
    waiting_ = true;
    return;
  }
  waiting_ = false;
  if (connecting_) {
    line("STATE: -connecting-to-device");
    connecting_ = false;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - last_share_ < SHARE_INTERVAL && progress.sent != progress.total) return;
  last_share_ = now;
  if (progress.total > 0) {
    line("INFO: Printing on " + port_ + ": " + std::to_string(progress.sent * 100 / progress.total) + "%");
  } else {
    line("INFO: Printing on " + port_ + ": " + std::to_string(progress.sent / 1024) + " KB sent");
  }
}
