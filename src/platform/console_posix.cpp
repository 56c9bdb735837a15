/*
 * Writes to the standard streams through their file descriptors and turns three terminating
 * signals into a remembered number. The handler stores it in g_signal, which take_interrupt and
 * interrupt_pending read from ordinary code; blocking and unblocking share one signal set so that
 * they stay matched.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console.hpp"

namespace orvanta::platform {
namespace {

// Zero means no interrupt, as no signal has that number. A second signal before the first is taken
// overwrites it, so they count as one.
volatile sig_atomic_t g_signal = 0;

void on_signal(int number) { g_signal = number; }

sigset_t interrupt_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // An SSH connection that drops hangs the terminal up: the task is cancelled as
  // for Ctrl-C, so no installer is left running with nobody to record its end.
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void prepare_console() { ::signal(SIGPIPE, SIG_IGN); }

ConsoleKind detect_stdout() {
  const bool tty = ::isatty(STDOUT_FILENO) == 1;
  return ConsoleKind{tty, tty};
}

int write_stream(OutStream stream, std::string_view utf8) {
  const int fd = stream == OutStream::Out ? STDOUT_FILENO : STDERR_FILENO;
  const char* p = utf8.data();
  std::size_t left = utf8.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // No progress without an error would repeat forever, so it is reported as an I/O error.
    if (n == 0) return EIO;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

std::string write_error_text(int code) { return std::strerror(code); }

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void block_interrupts() {
  const sigset_t set = interrupt_signals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void install_interrupt_handler() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
  // Unblocked last: a signal that arrived while blocked is delivered at once, and without the
  // handler its default action would end the process.
  const sigset_t set = interrupt_signals();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool take_interrupt() {
  if (g_signal == 0) return false;
  g_signal = 0;
  return true;
}

bool interrupt_pending() { return g_signal != 0; }

bool deliver_interrupt_for_testing(unsigned event, bool) {
  on_signal(static_cast<int>(event));
  return true;
}

}  // namespace orvanta::platform
