// orvanta: the desktop application.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "shell/shell.hpp"

int main(int argc, char** argv) {
  orvanta::shell::Options options;
#ifdef ORVANTA_AUTOMATION
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
#else
  (void)argc;
  (void)argv;
#endif
  ::signal(SIGPIPE, SIG_IGN);
  const int status = orvanta::shell::run_app(options);
  // Closing the window ends the process at once, even while tasks run: their
  // children keep running on their own and nothing waits for them.
  std::fflush(nullptr);
  ::_exit(status);
}
