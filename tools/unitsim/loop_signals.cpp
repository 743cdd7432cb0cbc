/*
 * Carries signals out of the handler and into the event loop through a non-blocking pipe. The
 * handler writes a byte, the loop sees the read end become readable, and dispatch() drains it and
 * runs the callbacks. The handler finds the pipe through a global, which is why only one object
 * may exist.
 */
#include "tools/unitsim/loop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace unitsim {

namespace {

volatile sig_atomic_t signal_pipe = -1;

// Each signal is one byte in the pipe: its number.
extern "C" void on_signal(int number) {
  // The write may change errno under the code that was interrupted.
  const int saved = errno;
  const char byte = static_cast<char>(number);
  if (signal_pipe >= 0) {
    // A full pipe already holds pending signals of every kind that matters.
    [[maybe_unused]] const ssize_t ignored = ::write(signal_pipe, &byte, 1);
  }
  errno = saved;
}

}  // namespace

loop_signals::loop_signals(event_loop& loop, std::function<void()> on_stop, std::function<void()> on_end_waits)
    : loop_(loop), on_stop_(std::move(on_stop)), on_end_waits_(std::move(on_end_waits)) {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  read_end_.reset(fds[0]);
  write_end_.reset(fds[1]);
  signal_pipe = write_end_.get();

  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &old_term_);
  ::sigaction(SIGINT, &action, &old_int_);
  ::sigaction(SIGUSR1, &action, &old_usr1_);

  loop_.watch(read_end_.get(), POLLIN, [this](short) { dispatch(); });
}

// The old handlers come back before the pipe is given up, and the descriptors close only after
// this body.
loop_signals::~loop_signals() {
  ::sigaction(SIGTERM, &old_term_, nullptr);
  ::sigaction(SIGINT, &old_int_, nullptr);
  ::sigaction(SIGUSR1, &old_usr1_, nullptr);
  signal_pipe = -1;
  loop_.unwatch(read_end_.get());
}

void loop_signals::dispatch() {
  bool stop = false;
  bool end_waits = false;
  char numbers[64];
  ssize_t got = 0;
  while ((got = ::read(read_end_.get(), numbers, sizeof numbers)) > 0) {
    // Repeats collapse: SIGTERM, SIGUSR1, SIGTERM in one batch run each callback once,
    // on_end_waits_ first. Any number but SIGUSR1 counts as a stop.
    for (ssize_t i = 0; i < got; ++i) (numbers[i] == SIGUSR1 ? end_waits : stop) = true;
  }
  if (end_waits) on_end_waits_();
  if (stop) on_stop_();
}

}  // namespace unitsim
