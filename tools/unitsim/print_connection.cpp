/*
 * Moves bytes from one socket to one job file while applying the configured faults. pump() does
 * the reading, and either returns to wait for more input, pauses on a timer that leads back to it,
 * or ends the job. However the job ends, it goes through end(), which closes the socket and stores
 * the file. At any time the connection is waiting on its socket or on its timer, not both.
 */
#include "tools/unitsim/print_connection.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace unitsim {

namespace {
// Reads per wakeup before other descriptors get their turn.
constexpr int reads_per_turn = 16;
}  // namespace

print_connection::print_connection(port_context& context, plat::unique_fd socket, job_file file,
                                   std::string peer, done_handler on_done)
    : context_(context),
      socket_(std::move(socket)),
      file_(std::move(file)),
      peer_(std::move(peer)),
      on_done_(std::move(on_done)),
      throttle_(context.faults.options().read_rate, context.buffer.size(), event_loop::clock::now()),
      random_reset_at_(context.faults.draw_random_reset()) {}

print_connection::~print_connection() {
  if (resume_timer_ != 0) context_.loop.cancel(resume_timer_);
  if (socket_.valid()) context_.loop.unwatch(socket_.get());
}

void print_connection::start() {
  watch();
  // Faults due at byte 0 apply before anything arrives.
  pump();
}

void print_connection::watch() {
  context_.loop.watch(socket_.get(), POLLIN, [this](short) { pump(); });
}

void print_connection::pump() {
  const fault_options& faults = context_.faults.options();
  for (int turn = 0; turn < reads_per_turn; ++turn) {
    std::uint64_t limit = context_.buffer.size();

    const std::uint64_t before_reset = context_.faults.bytes_before_reset(received_);
    if (before_reset == 0 && context_.faults.claim_reset()) {
      reset();
      return;
    }
    limit = std::min(limit, before_reset);

    if (random_reset_at_) {
      if (received_ >= *random_reset_at_) {
        reset();
        return;
      }
      limit = std::min(limit, *random_reset_at_ - received_);
    }

    if (faults.stall_after && !stalled_) {
      if (received_ >= *faults.stall_after) {
        stalled_ = true;
        pause_until(event_loop::clock::now() + faults.stall_for);
        return;
      }
      // Cutting the read short makes the fault fall on the exact byte: with stall_after 1000 and
      // 600 received, at most 400 are read, and the next pass stalls at 1000.
      limit = std::min(limit, *faults.stall_after - received_);
    }

    if (throttle_.limited()) {
      const std::uint64_t allowed = throttle_.available(event_loop::clock::now());
      if (allowed == 0) {
        pause_until(throttle_.next_chunk_time());
        return;
      }
      limit = std::min(limit, allowed);
    }

    const ssize_t got = ::recv(socket_.get(), context_.buffer.data(), static_cast<std::size_t>(limit), 0);
    if (got > 0) {
      file_.write(context_.buffer.data(), static_cast<std::size_t>(got));
      received_ += static_cast<std::uint64_t>(got);
      throttle_.consume(static_cast<std::uint64_t>(got));
    } else if (got == 0) {
      // A connection that drew a random reset is reset even if the sender closes before reaching
      // it: drawn at 5000 and closed at 3000, the job still ends as .reset.
      if (random_reset_at_ || context_.faults.claim_end_reset()) {
        reset();
      } else {
        end(job_end::complete);
      }
      return;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return;
    } else if (errno != EINTR) {
      end(job_end::aborted);
      return;
    }
  }
}

void print_connection::pause_until(steady_time when) {
  // While paused, nothing is read, so arriving data stays in the socket and does not wake the
  // loop.
  context_.loop.unwatch(socket_.get());
  resume_timer_ = context_.loop.at(when, [this] { resume(); });
}

void print_connection::resume() {
  // Cleared first, because pump() may pause again and store a new timer here.
  resume_timer_ = 0;
  watch();
  pump();
}

void print_connection::resume_now() {
  // Zero means no pause is pending. A stall cut short does not start over, since stalled_ stays
  // set.
  if (resume_timer_ == 0) return;
  context_.loop.cancel(resume_timer_);
  resume();
}

void print_connection::reset() {
  // A zero linger time makes close() send RST instead of FIN.
  const linger abort_close{1, 0};
  ::setsockopt(socket_.get(), SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
  end(job_end::reset);
}

void print_connection::reset_now() {
  if (!finished()) reset();
}

void print_connection::finish_now() {
  if (finished()) return;
  job_end how = job_end::complete;
  // Bounded, so that a sender that keeps sending cannot hold up the shutdown. Faults and the read
  // rate are not applied here.
  for (int turn = 0; turn < 64; ++turn) {
    const ssize_t got = ::recv(socket_.get(), context_.buffer.data(), context_.buffer.size(), MSG_DONTWAIT);
    if (got > 0) {
      file_.write(context_.buffer.data(), static_cast<std::size_t>(got));
      received_ += static_cast<std::uint64_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) how = job_end::aborted;
    break;
  }
  end(how);
}

void print_connection::end(job_end how) {
  if (resume_timer_ != 0) {
    context_.loop.cancel(resume_timer_);
    resume_timer_ = 0;
  }
  // The watch goes by descriptor number, so it is removed while the socket is still open. Closing
  // the socket is also what makes finished() true.
  context_.loop.unwatch(socket_.get());
  socket_.reset();
  const std::string name = file_.base_path().substr(file_.base_path().rfind('/') + 1) + suffix_of(how);
  const std::uint64_t size = file_.size();
  file_.finish(how);
  context_.log(name + ": " + std::to_string(size) + " bytes from " + peer_);
  if (on_done_) on_done_();
}

}  // namespace unitsim
