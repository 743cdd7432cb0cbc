/*
 * Alternates between running the timers that are due and one wait in ppoll, then calls the handler
 * of each descriptor that is ready. Registrations live in a map that handlers may change at will,
 * so each round polls a copy of it held in two parallel arrays. Timers are kept twice, ordered by
 * time and id for firing and by id alone for cancelling, and both maps must change together.
 * Nothing is locked, so calls belong on the loop's own thread.
 */
#include "tools/unitsim/event_loop.h"

#include <cerrno>
#include <ctime>
#include <system_error>

namespace unitsim {

void event_loop::watch(int fd, short events, io_handler handler) {
  watch_entry& entry = watches_[fd];
  entry.events = events;
  // Watching fd again gets a new number, so an event polled for the old registration is not given
  // to the new handler.
  entry.generation = next_generation_++;
  entry.handler = std::make_shared<io_handler>(std::move(handler));
}

void event_loop::change(int fd, short events) {
  auto it = watches_.find(fd);
  // The generation stays, so an event already polled in this round is still delivered.
  if (it != watches_.end()) it->second.events = events;
}

void event_loop::unwatch(int fd) { watches_.erase(fd); }

event_loop::timer_id event_loop::at(clock::time_point when, timer_handler handler) {
  const timer_id id = next_timer_++;
  timers_.emplace(timer_key{when, id}, std::move(handler));
  timer_times_.emplace(id, when);
  return id;
}

void event_loop::cancel(timer_id id) {
  auto it = timer_times_.find(id);
  if (it == timer_times_.end()) return;
  timers_.erase(timer_key{it->second, id});
  timer_times_.erase(it);
}

void event_loop::run() {
  stopping_ = false;
  while (!stopping_) {
    run_due_timers();
    if (stopping_) break;
    poll_once();
  }
}

void event_loop::run_due_timers() {
  // Only timers already due when the round starts: a handler that re-arms
  // itself with no delay must not starve the descriptors.
  const clock::time_point now = clock::now();
  while (!stopping_ && !timers_.empty()) {
    auto first = timers_.begin();
    if (first->first.first > now) break;
    // Moved out and erased from both maps before the call, so that the handler can add or cancel
    // timers, even its own.
    timer_handler handler = std::move(first->second);
    timer_times_.erase(first->first.second);
    timers_.erase(first);
    handler();
  }
}

void event_loop::poll_once() {
  pollfds_.clear();
  generations_.clear();
  for (const auto& [fd, entry] : watches_) {
    pollfds_.push_back(pollfd{fd, entry.events, 0});
    generations_.push_back(entry.generation);
  }

  timespec timeout{};
  timespec* timeout_ptr = nullptr;
  if (!timers_.empty()) {
    // A timer may have come due since the timers ran, and ppoll rejects a negative timeout.
    auto wait = timers_.begin()->first.first - clock::now();
    if (wait < clock::duration::zero()) wait = clock::duration::zero();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    timeout_ptr = &timeout;
  }

  const int ready = ::ppoll(pollfds_.data(), pollfds_.size(), timeout_ptr, nullptr);
  if (ready < 0) {
    if (errno == EINTR) return;
    throw std::system_error(errno, std::generic_category(), "poll");
  }
  if (ready == 0) return;

  for (std::size_t i = 0; i < pollfds_.size() && !stopping_; ++i) {
    const short revents = pollfds_[i].revents;
    if (revents == 0) continue;
    auto it = watches_.find(pollfds_[i].fd);
    // Skip descriptors unwatched (or closed and reused) by an earlier
    // handler of this round.
    if (it == watches_.end() || it->second.generation != generations_[i]) continue;
    // The handler may unwatch itself: keep it alive while it runs.
    std::shared_ptr<io_handler> handler = it->second.handler;
    (*handler)(revents);
  }
}

}  // namespace unitsim
