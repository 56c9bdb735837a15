// orvanta: the desktop application.
#include <signal.h>
#include <unistd.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/catalog/app_info.hpp"
#include "shell/shell.hpp"

namespace {

// Answers `--version` and `--help` without a window, so that a terminal with
// no display (or a package check) can ask; anything else starts the window.
bool answered_on_terminal(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--version" || arg == "-V") {
      std::printf("orvanta %s\n", orvanta::get_app_info().version.c_str());
      return true;
    }
    if (arg == "--help" || arg == "-h") {
      std::printf(
          "Usage: orvanta [--version] [--help]\n\n"
          "Opens the Orvanta window: install, update and check AI coding assistants.\n"
          "For terminals and servers, use orvanta-cli (see orvanta-cli --help).\n");
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (answered_on_terminal(argc, argv)) return 0;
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
