// orvanta: the desktop application.
#include <signal.h>
#include <unistd.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "shell/shell.hpp"

int main(int argc, char** argv) {
  orvanta::shell::Options options;
#ifdef ORVANTA_AUTOMATION
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  options.start_ns = now.tv_sec * 1000000000LL + now.tv_nsec;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  if (const char* probe = std::getenv("ORVANTA_BENCH_PAINT")) {
    options.report_first_paint = true;
    options.bare_page = std::string_view(probe) == "bare";
  }
#else
  (void)argc;
  (void)argv;
#endif
  ::signal(SIGPIPE, SIG_IGN);
  const int status = orvanta::shell::run_app(options);
  // run_app returns once the window is closed and every task it started has
  // ended; the dispatcher's workers and the web view are not torn down.
  std::fflush(nullptr);
  ::_exit(status);
}
